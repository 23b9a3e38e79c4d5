// The Dutch texts: the messages by number.
#include "app/LanguageTexts.h"

namespace app {

// Entries are indexed by message number, so each entry's position must match the number in its
// comment; adding, removing or reordering one shifts every later message. Entries 18 to 20 and 21
// to 23 differ only in their trailing dots, because DriverSteps shows each range one text per
// second. Keep the %s and %x placeholders as they stand. Entry 24 is the missing-package text,
// shown both as status and in a box, and entry 64 is the YES/NO question asked before the
// companion is closed.
const MessageTable kDutchMessages = {
    "Update starten",  // 0
    "Gereed voor update",  // 1
    "Initialiseren...",  // 2
    "De firmware-updatetool wordt gecontroleerd...",  // 3
    "De firmware-updatetool wordt geïnstalleerd, even geduld...",  // 4
    "De firmware-updatetool wordt verwijderd, even geduld...",  // 5
    "De firmware-updatetool is verwijderd!",  // 6
    "De firmware-updatetool verwijderen",  // 7
    "Apparaten worden opgesomd...",  // 8
    "Kan het beeldscherm niet detecteren. Koppel de USB-kabel en de netadapter los en sluit ze opnieuw aan.",  // 9
    "Verwerken van de gegevens van de firmware-updatetool mislukt!\n\nStart uw systeem opnieuw op en probeer het opnieuw.",  // 10
    "Verwerken van de gegevens van de firmware-updatetool mislukt! Start uw systeem opnieuw op en probeer het opnieuw.",  // 11
    "Installatie van de firmware-updatetool mislukt!",  // 12
    "Verwijderen van de firmware-updatetool mislukt!",  // 13
    "LET OP:\r\n De firmware-update duurt enkele minuten. Schakel het beeldscherm NIET uit en verwijder de USB-kabel NIET voordat de update is voltooid. Zet de computer tijdens de firmware-update NIET in de slaapstand en sluit hem NIET af. Werk telkens maar één monitor tegelijk bij.",  // 14
    "Start uw systeem opnieuw op en probeer het opnieuw",  // 15
    "Uw computer wordt opnieuw opgestart zodra het verwijderen is voltooid.\nKoppel na het opnieuw opstarten de USB-kabel van %s en de netadapter los en sluit ze opnieuw aan.",  // 16
    "FOUT bij het afsluiten van het systeem!\nSluit het systeem handmatig af.",  // 17
    "Installatie van de firmware-updatetool voltooid! Bezig met verwerken.",  // 18
    "Installatie van de firmware-updatetool voltooid! Bezig met verwerken..",  // 19
    "Installatie van de firmware-updatetool voltooid! Bezig met verwerken...",  // 20
    "Verwijderen van de firmware-updatetool wordt voorbereid.",  // 21
    "Verwijderen van de firmware-updatetool wordt voorbereid..",  // 22
    "Verwijderen van de firmware-updatetool wordt voorbereid...",  // 23
    "Het vereiste pakket van de firmware-updatetool ontbreekt. Controleer dit",  // 24
    "Een eerdere versie van het stuurprogramma is gevonden. Verwijder het volgende stuurprogramma voordat u deze firmware-updatetool uitvoert:\nKorvane Generic USB Class Filter Driver",  // 25
    "Het apparaat is niet stabiel. Probeer het later opnieuw.",  // 26
    "Firmware-update voltooid.",  // 27
    "FOUT bij de firmware-update! Controleer dit.",  // 28
    "Firmware van de Power Delivery-IC bijwerken...",  // 29
    "Firmware-update van de Power Delivery-IC voltooid",  // 30
    "Firmware van de scaler-IC bijwerken...",  // 31
    "Firmware-update van de scaler-IC voltooid",  // 32
    "Firmware van de USB-hub bijwerken...",  // 33
    "Firmware-update van de USB-hub voltooid",  // 34
    "Firmware van USB-hub 2 bijwerken...",  // 35
    "Firmware-update van USB-hub 2 voltooid",  // 36
    "Firmware van USB-hub 3 bijwerken...",  // 37
    "Firmware-update van USB-hub 3 voltooid",  // 38
    "Firmware van USB-hub 4 bijwerken...",  // 39
    "Firmware-update van USB-hub 4 voltooid",  // 40
    "Firmware van het USB-billboard bijwerken...",  // 41
    "Firmware-update van het USB-billboard voltooid",  // 42
    "USB-hub",  // 43
    "USB-hub 2",  // 44
    "USB-hub 3",  // 45
    "USB-hub 4",  // 46
    "USB-billboard",  // 47
    "Power Delivery-IC",  // 48
    "Scaler-IC",  // 49
    "De firmware van de volgende onderdelen wordt bijgewerkt:",  // 50
    "Deze update is mogelijk niet van toepassing op uw systeem.\nSluit %s met een USB-kabel aan op uw systeem en probeer het opnieuw.",  // 51
    "Sla uw gegevens op en sluit alle geopende toepassingen.\nKlik op OK als u klaar bent om het systeem opnieuw op te starten.",  // 52
    "Kan de firmware-update niet uitvoeren! Neem contact op met de fabrikant.",  // 53
    "Het programma kan niet normaal worden gestart (vereist instellingenbestand niet gevonden). Het programma wordt afgesloten!",  // 54
    "Het instellingenbestand van het programma is mogelijk beschadigd of onjuist (foutcode: \n%s). Het programma wordt afgesloten!",  // 55
    "Het programma kan niet normaal worden gestart (foutcode: \n%s). Het programma wordt afgesloten!",  // 56
    "Onvoldoende bronnen om het programma te starten (foutcode: \n%s). Het programma wordt afgesloten!",  // 57
    "Fout bij het ophalen van de besturingssysteemgegevens. Het programma wordt afgesloten!",  // 58
    "Installeer het Windows Service Pack voordat u dit programma uitvoert. Het programma wordt afgesloten!",  // 59
    "De firmwareversie (%x) van USB-hubchip 1 is onjuist, werk deze bij naar %x of later.",  // 60
    "De firmwareversie (%x) van USB-hubchip 2 is onjuist, werk deze bij naar %x of later.",  // 61
    "De firmwareversie (%x) van USB-hubchip 3 is onjuist, werk deze bij naar %x of later.",  // 62
    "Uw %s-firmware is up-to-date (nieuwste versie).",  // 63
    "De toepassing Pellarix moet tijdelijk worden gesloten voor de firmware-update. Klik op \"Ja\" om Pellarix te sluiten of op \"Nee\" om de firmware-update af te breken.",  // 64
    "De toepassing Pellarix kan niet worden beëindigd. Voer de firmware-update later uit.",  // 65
    "Sluit de toepassing Pellarix af voordat u de firmware-update uitvoert. Pellarix moet tijdelijk worden gesloten om de firmware-update te kunnen voltooien.",  // 66
    "De toepassing Pellarix kan niet automatisch worden hersteld. Start deze handmatig opnieuw.",  // 67
};

}  // namespace app
