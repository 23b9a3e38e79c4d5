#pragma once
// The public keys of the hub and of the display scaler as text files in a folder the caller
// names, and the external tools that check or decrypt an image with them: "rsa_verify.exe" and
// "rsa_decrypt.exe", taken from the program's own folder, started without a shell with arguments
// built here (file paths only), and given up on after kKeyToolTimeoutMs.
//   rsa_verify.exe  <key file> <image file>               exit code 0: the image is signed by the key
//   rsa_decrypt.exe <key file> <image file> <output file> exit code 0: the output holds the image
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvi {

constexpr const char* kHubKeyFile = "rsa_pub_isp.txt";
constexpr const char* kScalerKeyFile = "rsa_pub.txt";
constexpr const char* kDecryptedFile = "temp.bin";
constexpr const char* kVerifyTool = "rsa_verify.exe";
constexpr const char* kDecryptTool = "rsa_decrypt.exe";
constexpr uint32_t kKeyToolTimeoutMs = 60000;

// `name` in `folder` (a backslash put between them when the folder has none at its end).
std::string FileInFolder(const std::string& folder, const char* name);
// True when the text holds the key marker "E =".
bool HoldsPublicKey(const std::string& text);
// True when `folder`'s hub key file can be read and holds a key.
bool HubPublicKeyFileValid(const std::string& folder);
// Runs `tool` from the program's folder with `arguments`; true when it ended with exit code 0
// within kKeyToolTimeoutMs (one still running then is terminated).
bool RunKeyTool(const char* tool, const std::vector<std::string>& arguments);
// Modes 2 and 3: checks the image file with the hub's key file of `folder` (saved from the hub's
// flash beforehand); false without that key file, whatever key the image itself brings.
bool VerifyHubImageWithTool(const std::string& imagePath, const std::string& folder, int mode);
// Decrypts the scaler image file with the scaler's key file of `folder` into `folder`'s output
// file (removed before the tool runs and after it is read) and returns its bytes in `image`.
bool DecryptScalerImage(std::vector<uint8_t>& image, const std::string& folder, const std::string& encryptedPath);
// Writes the bytes to the file (created or truncated); false for an empty path or no data.
bool WriteBytesToFile(const std::wstring& path, const uint8_t* data, size_t length);

}  // namespace kvi
