/*
 * Answers scripted runs of the power-configuration tool from the plan held here, and tells one
 * receiver whether selective suspend is allowed. Install routes each run to Answer. Answer splits
 * the arguments into a verb and words, matches the scheme, subgroup and setting identifiers
 * without regard to case, and then queries, changes an index or activates the scheme. Every field
 * is guarded by m_lock. Receivers are called only after the lock is released, so a receiver may
 * call back into the plan.
 */
#include "sim/host/VirtualPowerPlan.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace sim {
namespace {

constexpr char kUsbSubgroup[] = "2a737441-1930-4402-8d77-b2bebba308a3";
constexpr char kSelectiveSuspend[] = "48e6b7a6-50f5-4782-a5d4-53bb8f07e226";

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The verb (upper-cased, without its '-' or '/') and the words after it.
bool SplitCommand(const std::string& arguments, std::string& verb, std::vector<std::string>& args) {
    std::istringstream words(arguments);
    std::string word;
    while (words >> word) {
        if (verb.empty()) {
            // Words before the first one that starts with '-' or '/' are skipped. '>>' never
            // yields an empty word, so word[0] exists. Example: "/setacvalueindex S G P 0" gives
            // the verb SETACVALUEINDEX and four words.
            if (word[0] != '-' && word[0] != '/') continue;
            for (size_t i = 1; i < word.size(); ++i) verb += static_cast<char>(std::toupper(static_cast<unsigned char>(word[i])));
            continue;
        }
        args.push_back(word);
    }
    return !verb.empty();
}

bool Decimal(const std::string& text, uint32_t& value) {
    // Only plain digits are accepted, at most nine of them, so the value stays below 10^9 and
    // cannot overflow. A sign, hex such as 0x1, or an empty word is refused.
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return true;
}

}  // namespace

void VirtualPowerPlan::Install(ScriptedProcessLauncher& launcher, const std::string& systemDirectory) {
    ScriptedCommand command;
    // The command sets no exit code or output of its own; Answer fills in both for every run.
    command.effect = [this](const ProcessRun& run, ScriptedCommand& reply) { Answer(run, reply); };
    launcher.Script(systemDirectory + "\\powercfg.exe *", command);
}

void VirtualPowerPlan::SetIndexes(uint32_t ac, uint32_t dc) {
    SuspendReceiver receiver;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ac = ac;
        m_dc = dc;
        // The receiver is copied under the lock and called outside it. It gets the new AC state at
        // once, and an AC index of 0 means suspend is not allowed.
        receiver = m_receiver;
    }
    if (receiver) receiver(ac != 0);
}

void VirtualPowerPlan::FeedSelectiveSuspend(SuspendReceiver receiver) {
    bool allowed = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_receiver = receiver;
        // The new receiver hears the current AC state immediately. Passing an empty receiver only
        // drops the old one.
        allowed = m_ac != 0;
    }
    if (receiver) receiver(allowed);
}

uint32_t VirtualPowerPlan::Ac() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ac;
}

uint32_t VirtualPowerPlan::Dc() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dc;
}

std::string VirtualPowerPlan::Scheme() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_scheme;
}

void VirtualPowerPlan::RefuseChanges(bool refuse) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_refuse = refuse;
}

void VirtualPowerPlan::SetSchemeOutput(const std::string& output) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_schemeOutput = output;
}

std::vector<std::string> VirtualPowerPlan::Changes() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_changes;
}

std::string VirtualPowerPlan::SettingQuery() const {
    // Indexes print as eight hex digits, so 1 becomes 0x00000001. This reads m_ac and m_dc without
    // locking, so callers must hold m_lock, as Answer does.
    char text[160];
    std::snprintf(text, sizeof text,
                  "    Current AC Power Setting Index: 0x%08x\r\n    Current DC Power Setting Index: 0x%08x\r\n",
                  static_cast<unsigned>(m_ac), static_cast<unsigned>(m_dc));
    return "Power Scheme GUID: " + m_scheme + "  (Balanced)\r\n  Subgroup GUID: " + kUsbSubgroup +
           "  (USB settings)\r\n    Power Setting GUID: " + kSelectiveSuspend +
           "  (USB selective suspend setting)\r\n      Possible Setting Index: 000\r\n"
           "      Possible Setting Friendly Name: Disabled\r\n      Possible Setting Index: 001\r\n"
           "      Possible Setting Friendly Name: Enabled\r\n" +
           text;
}

bool VirtualPowerPlan::SetIndex(const std::vector<std::string>& args, bool ac) {
    uint32_t value = 0;
    // Exactly four words are required: the scheme, the subgroup, the setting and a decimal index.
    // Each identifier is lower-cased before it is compared with the lower-case constants.
    if (args.size() != 4 || Lower(args[0]) != m_scheme || Lower(args[1]) != kUsbSubgroup ||
        Lower(args[2]) != kSelectiveSuspend || !Decimal(args[3], value))
        return false;
    (ac ? m_ac : m_dc) = value;
    m_changes.push_back((ac ? "AC " : "DC ") + std::to_string(value));
    return true;
}

void VirtualPowerPlan::Answer(const ProcessRun& run, ScriptedCommand& reply) {
    SuspendReceiver activated;  // told of the plan that the activation put into effect
    bool allowed = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::string verb;
        std::vector<std::string> args;
        bool ok = SplitCommand(run.arguments, verb, args);
        // The output is cleared first, so change commands print nothing on success and only the
        // help text on refusal.
        reply.output.clear();
        if (ok && verb == "GETACTIVESCHEME") {
            reply.output = m_schemeOutput ? *m_schemeOutput : "Power Scheme GUID: " + m_scheme + "  (Balanced)\r\n";
        } else if (ok && verb == "Q") {
            ok = args.size() == 3 && Lower(args[0]) == m_scheme && Lower(args[1]) == kUsbSubgroup &&
                 Lower(args[2]) == kSelectiveSuspend;
            if (ok) reply.output = SettingQuery();
        } else if (ok && (verb == "SETACVALUEINDEX" || verb == "SETDCVALUEINDEX")) {
            // RefuseChanges blocks setting and activating only; queries still answer.
            ok = !m_refuse && SetIndex(args, verb == "SETACVALUEINDEX");
        } else if (ok && verb == "SETACTIVE") {
            ok = !m_refuse && args.size() == 1 && Lower(args[0]) == m_scheme;
            if (ok) {
                m_changes.push_back("ACTIVE");
                activated = m_receiver;
                // Activation puts the current AC index into effect. The receiver is called only
                // after the lock is released.
                allowed = m_ac != 0;
            }
        } else {
            ok = false;
        }
        // Every refusal, including an unknown verb or a wrong word count, ends with
        // kRefusedExitCode and the help text.
        reply.exitCode = ok ? 0 : kRefusedExitCode;
        if (!ok) reply.output = "Invalid Parameters -- try \"/?\" for help\r\n";
    }
    if (activated) activated(allowed);
}

}  // namespace sim
