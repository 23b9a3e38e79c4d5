// The Italian texts: the messages by number.
#include "app/LanguageTexts.h"

namespace app {

// Kept in the same order and count as the English, French and German tables, since a message is
// chosen by its number. Entry 48 reads "IC Power Delivery" and 49 reads "IC scaler" for the
// captions IspItemList::CaptionMessage returns. The printf-style specifiers match the English
// entries: one %s in 16, 51 and 63, the current %x before the target %x in 60 to 62, and the
// "\n%s" code in 55 to 57. Apostrophes as in "dell'hub" need no escape in a double-quoted literal.
// The quotes around "Sì" and "No" in 64 are escaped as \".
const MessageTable kItalianMessages = {
    "Avvia aggiornamento",  // 0
    "Pronto per l'aggiornamento",  // 1
    "Inizializzazione...",  // 2
    "Verifica dello strumento di aggiornamento firmware...",  // 3
    "Installazione dello strumento di aggiornamento firmware, attendere...",  // 4
    "Disinstallazione dello strumento di aggiornamento firmware, attendere...",  // 5
    "Lo strumento di aggiornamento firmware è stato disinstallato!",  // 6
    "Disinstalla lo strumento di aggiornamento firmware",  // 7
    "Enumerazione dei dispositivi...",  // 8
    "Impossibile rilevare il display. Scollegare e ricollegare il cavo USB e l'alimentatore.",  // 9
    "Elaborazione dei dati dello strumento di aggiornamento firmware non riuscita!\n\nRiavviare il sistema e riprovare.",  // 10
    "Elaborazione dei dati dello strumento di aggiornamento firmware non riuscita! Riavviare il sistema e riprovare.",  // 11
    "Installazione dello strumento di aggiornamento firmware non riuscita!",  // 12
    "Disinstallazione dello strumento di aggiornamento firmware non riuscita!",  // 13
    "ATTENZIONE:\r\n L'aggiornamento del firmware richiederà alcuni minuti. NON spegnere il display e NON scollegare il cavo USB finché l'aggiornamento non è stato completato. NON mettere il computer in sospensione e NON spegnerlo durante l'aggiornamento del firmware. Aggiornare un solo monitor alla volta.",  // 14
    "Riavviare il sistema e riprovare",  // 15
    "Il computer verrà riavviato al termine della disinstallazione.\nDopo il riavvio del sistema, scollegare e ricollegare il cavo USB di %s e l'alimentatore.",  // 16
    "ERRORE durante lo spegnimento del sistema!\nSpegnere il sistema manualmente.",  // 17
    "Installazione dello strumento di aggiornamento firmware completata! Elaborazione in corso.",  // 18
    "Installazione dello strumento di aggiornamento firmware completata! Elaborazione in corso..",  // 19
    "Installazione dello strumento di aggiornamento firmware completata! Elaborazione in corso...",  // 20
    "Preparazione della disinstallazione dello strumento di aggiornamento firmware.",  // 21
    "Preparazione della disinstallazione dello strumento di aggiornamento firmware..",  // 22
    "Preparazione della disinstallazione dello strumento di aggiornamento firmware...",  // 23
    "Il pacchetto richiesto dello strumento di aggiornamento firmware è mancante. Verificarlo",  // 24
    "Rilevata una versione precedente del driver. Disinstallare il driver seguente prima di eseguire questo strumento di aggiornamento firmware:\nKorvane Generic USB Class Filter Driver",  // 25
    "Il dispositivo non è stabile. Riprovare più tardi.",  // 26
    "Aggiornamento del firmware completato.",  // 27
    "ERRORE durante l'aggiornamento del firmware! Verificare.",  // 28
    "Aggiornamento del firmware dell'IC Power Delivery...",  // 29
    "Aggiornamento del firmware dell'IC Power Delivery completato",  // 30
    "Aggiornamento del firmware dell'IC scaler...",  // 31
    "Aggiornamento del firmware dell'IC scaler completato",  // 32
    "Aggiornamento del firmware dell'hub USB...",  // 33
    "Aggiornamento del firmware dell'hub USB completato",  // 34
    "Aggiornamento del firmware dell'hub USB 2...",  // 35
    "Aggiornamento del firmware dell'hub USB 2 completato",  // 36
    "Aggiornamento del firmware dell'hub USB 3...",  // 37
    "Aggiornamento del firmware dell'hub USB 3 completato",  // 38
    "Aggiornamento del firmware dell'hub USB 4...",  // 39
    "Aggiornamento del firmware dell'hub USB 4 completato",  // 40
    "Aggiornamento del firmware dell'USB Billboard...",  // 41
    "Aggiornamento del firmware dell'USB Billboard completato",  // 42
    "Hub USB",  // 43
    "Hub USB 2",  // 44
    "Hub USB 3",  // 45
    "Hub USB 4",  // 46
    "USB Billboard",  // 47
    "IC Power Delivery",  // 48
    "IC scaler",  // 49
    "Verrà aggiornato il firmware dei seguenti componenti:",  // 50
    "Questo aggiornamento potrebbe non essere adatto al sistema in uso.\nCollegare %s al sistema con un cavo USB e riprovare.",  // 51
    "Salvare i dati e chiudere tutte le applicazioni aperte.\nFare clic su OK quando si è pronti a riavviare il sistema.",  // 52
    "Impossibile eseguire l'aggiornamento del firmware! Contattare il produttore.",  // 53
    "Impossibile avviare normalmente il programma (file di impostazioni richiesto non trovato). Il programma verrà chiuso!",  // 54
    "Il file di impostazioni del programma potrebbe essere danneggiato o non corretto (codice di errore: \n%s). Il programma verrà chiuso!",  // 55
    "Impossibile avviare normalmente il programma (codice di errore: \n%s). Il programma verrà chiuso!",  // 56
    "Risorse insufficienti per avviare il programma (codice di errore: \n%s). Il programma verrà chiuso!",  // 57
    "Errore durante il recupero delle informazioni sul sistema operativo. Il programma verrà chiuso!",  // 58
    "Installare il Service Pack di Windows prima di eseguire questo programma. Il programma verrà chiuso!",  // 59
    "La versione del firmware (%x) del chip 1 dell'hub USB non è corretta, aggiornare alla versione %x o successiva.",  // 60
    "La versione del firmware (%x) del chip 2 dell'hub USB non è corretta, aggiornare alla versione %x o successiva.",  // 61
    "La versione del firmware (%x) del chip 3 dell'hub USB non è corretta, aggiornare alla versione %x o successiva.",  // 62
    "Il firmware di %s è aggiornato (versione più recente).",  // 63
    "L'applicazione Pellarix deve essere chiusa temporaneamente per l'aggiornamento del firmware. Premere \"Sì\" per chiudere Pellarix o \"No\" per uscire dall'aggiornamento del firmware.",  // 64
    "Impossibile terminare l'applicazione Pellarix, eseguire l'aggiornamento del firmware in un secondo momento.",  // 65
    "Uscire dall'applicazione Pellarix prima di eseguire l'aggiornamento del firmware. Pellarix deve essere chiusa temporaneamente per completare l'aggiornamento del firmware.",  // 66
    "Impossibile ripristinare automaticamente l'applicazione Pellarix. Riavviarla manualmente.",  // 67
};

}  // namespace app
