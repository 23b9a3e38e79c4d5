// The German texts: the messages by number and the month abbreviations.
#include "app/LanguageTexts.h"

namespace app {

// Same numbering as the English and French tables, because an entry is chosen by index alone. A
// new message must therefore be appended at the same position in every language table. The %s and
// %x specifiers match the English ones in count and order even where the sentence is built
// differently. In 60 to 62 the "(%x)" stands before the chip number instead of after it, but it
// still comes first, ahead of the target version. Entry 64 puts typographic quotes around "Ja" and
// "Nein", which need no escaping inside the literal, unlike the \" escapes of the English entry.
const MessageTable kGermanMessages = {
    "Update starten",  // 0
    "Bereit zum Update",  // 1
    "Initialisierung...",  // 2
    "Firmware-Update-Tool wird überprüft...",  // 3
    "Firmware-Update-Tool wird installiert, bitte warten...",  // 4
    "Firmware-Update-Tool wird deinstalliert, bitte warten...",  // 5
    "Firmware-Update-Tool wurde deinstalliert!",  // 6
    "Firmware-Update-Tool deinstallieren",  // 7
    "Geräte werden ermittelt...",  // 8
    "Bildschirm nicht erkannt. Bitte trennen Sie das USB-Kabel und das Netzteil und schließen Sie beide wieder an.",  // 9
    "Die Daten des Firmware-Update-Tools konnten nicht verarbeitet werden!\n\nBitte starten Sie Ihr System neu und versuchen Sie es erneut.",  // 10
    "Die Daten des Firmware-Update-Tools konnten nicht verarbeitet werden! Bitte starten Sie Ihr System neu und versuchen Sie es erneut.",  // 11
    "Installation des Firmware-Update-Tools fehlgeschlagen!",  // 12
    "Deinstallation des Firmware-Update-Tools fehlgeschlagen!",  // 13
    "ACHTUNG:\r\n Das Firmware-Update dauert einige Minuten. Schalten Sie den Bildschirm NICHT aus und entfernen Sie das USB-Kabel NICHT, bevor das Update abgeschlossen ist. Versetzen Sie den Computer während des Firmware-Updates NICHT in den Energiesparmodus und fahren Sie ihn NICHT herunter. Bitte aktualisieren Sie immer nur einen Monitor.",  // 14
    "Starten Sie Ihr System neu und versuchen Sie es erneut",  // 15
    "Ihr Computer wird nach Abschluss der Deinstallation neu gestartet.\nBitte trennen Sie nach dem Neustart das USB-Kabel von %s und das Netzteil und schließen Sie beide wieder an.",  // 16
    "FEHLER beim Herunterfahren des Systems!\nBitte fahren Sie das System manuell herunter.",  // 17
    "Installation des Firmware-Update-Tools abgeschlossen! Wird verarbeitet.",  // 18
    "Installation des Firmware-Update-Tools abgeschlossen! Wird verarbeitet..",  // 19
    "Installation des Firmware-Update-Tools abgeschlossen! Wird verarbeitet...",  // 20
    "Deinstallation des Firmware-Update-Tools wird vorbereitet.",  // 21
    "Deinstallation des Firmware-Update-Tools wird vorbereitet..",  // 22
    "Deinstallation des Firmware-Update-Tools wird vorbereitet...",  // 23
    "Das benötigte Paket des Firmware-Update-Tools fehlt. Bitte überprüfen Sie es",  // 24
    "Ältere Treiberversion erkannt. Bitte deinstallieren Sie den folgenden Treiber, bevor Sie dieses Firmware-Update-Tool ausführen:\nKorvane Generic USB Class Filter Driver",  // 25
    "Das Gerät ist nicht stabil. Bitte versuchen Sie es später erneut.",  // 26
    "Firmware-Update abgeschlossen.",  // 27
    "FEHLER beim Firmware-Update! Bitte überprüfen Sie es.",  // 28
    "Firmware des Power-Delivery-ICs wird aktualisiert...",  // 29
    "Firmware-Update des Power-Delivery-ICs abgeschlossen",  // 30
    "Firmware des Scaler-ICs wird aktualisiert...",  // 31
    "Firmware-Update des Scaler-ICs abgeschlossen",  // 32
    "Firmware des USB-Hubs wird aktualisiert...",  // 33
    "Firmware-Update des USB-Hubs abgeschlossen",  // 34
    "Firmware von USB-Hub 2 wird aktualisiert...",  // 35
    "Firmware-Update von USB-Hub 2 abgeschlossen",  // 36
    "Firmware von USB-Hub 3 wird aktualisiert...",  // 37
    "Firmware-Update von USB-Hub 3 abgeschlossen",  // 38
    "Firmware von USB-Hub 4 wird aktualisiert...",  // 39
    "Firmware-Update von USB-Hub 4 abgeschlossen",  // 40
    "Firmware des USB-Billboards wird aktualisiert...",  // 41
    "Firmware-Update des USB-Billboards abgeschlossen",  // 42
    "USB-Hub",  // 43
    "USB-Hub 2",  // 44
    "USB-Hub 3",  // 45
    "USB-Hub 4",  // 46
    "USB-Billboard",  // 47
    "Power-Delivery-IC",  // 48
    "Scaler-IC",  // 49
    "Die Firmware folgender Komponenten wird aktualisiert:",  // 50
    "Dieses Update ist möglicherweise nicht für Ihr System geeignet.\nBitte verbinden Sie %s über ein USB-Kabel mit Ihrem System und versuchen Sie es erneut.",  // 51
    "Bitte speichern Sie Ihre Daten und schließen Sie alle geöffneten Anwendungen.\nKlicken Sie auf OK, wenn Sie zum Neustart des Systems bereit sind.",  // 52
    "Firmware-Update nicht möglich! Bitte wenden Sie sich an den Hersteller.",  // 53
    "Das Programm kann nicht normal gestartet werden (erforderliche Einstellungsdatei nicht gefunden). Programm wird beendet!",  // 54
    "Die Einstellungsdatei des Programms ist möglicherweise beschädigt oder fehlerhaft (Fehlercode: \n%s). Programm wird beendet!",  // 55
    "Das Programm kann nicht normal gestartet werden (Fehlercode: \n%s). Programm wird beendet!",  // 56
    "Nicht genügend Ressourcen zum Starten des Programms (Fehlercode: \n%s). Programm wird beendet!",  // 57
    "Fehler beim Abrufen der Betriebssysteminformationen. Programm wird beendet!",  // 58
    "Bitte installieren Sie das Windows Service Pack, bevor Sie dieses Programm ausführen. Programm wird beendet!",  // 59
    "Die Firmwareversion (%x) von USB-Hub-Chip 1 ist nicht korrekt, bitte auf %x oder höher aktualisieren.",  // 60
    "Die Firmwareversion (%x) von USB-Hub-Chip 2 ist nicht korrekt, bitte auf %x oder höher aktualisieren.",  // 61
    "Die Firmwareversion (%x) von USB-Hub-Chip 3 ist nicht korrekt, bitte auf %x oder höher aktualisieren.",  // 62
    "Die Firmware von %s ist auf dem neuesten Stand (aktuelle Version).",  // 63
    "Die Anwendung Pellarix muss für das Firmware-Update vorübergehend geschlossen werden. Klicken Sie auf „Ja“, um Pellarix zu schließen, oder auf „Nein“, um das Firmware-Update abzubrechen.",  // 64
    "Die Anwendung Pellarix kann nicht beendet werden. Bitte führen Sie das Firmware-Update später durch.",  // 65
    "Bitte beenden Sie die Anwendung Pellarix, bevor Sie das Firmware-Update durchführen. Pellarix muss vorübergehend geschlossen werden, damit das Firmware-Update abgeschlossen werden kann.",  // 66
    "Die Anwendung Pellarix kann nicht automatisch wiederhergestellt werden. Bitte starten Sie sie manuell neu.",  // 67
};

// Entry 0 is empty so that month n from 1 to 12 indexes its abbreviation directly: 3 gives "MÄR",
// 10 gives "OKT" and 12 gives "DEZ". Every entry is three letters, the same letter count as the
// English table. "MÄR" holds a non-ASCII letter whose byte length depends on the source encoding,
// so code that measures by bytes finds it longer than "MAR". "MAI", "OKT" and "DEZ" differ from
// the English names at the same index, so the table must be picked by language and not shared with
// English.
const MonthTable kGermanMonths = {
    "", "JAN", "FEB", "MÄR", "APR", "MAI", "JUN",
    "JUL", "AUG", "SEP", "OKT", "NOV", "DEZ",
};

}  // namespace app
