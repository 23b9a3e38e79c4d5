// The French texts: the messages by number and the month abbreviations.
#include "app/LanguageTexts.h"

namespace app {

// Kept in the same order and count as the English table, since messages are looked up by number
// only. Entry 43 must stay the hub caption that IspItemList::CaptionMessage picks, and 48 and 49
// the Power Delivery and scaler captions. Each translation keeps its English entry's specifiers in
// count and order. Entry 60 still has two %x, the current version first and the target second.
// Entries 16, 51 and 63 each keep one %s. Dropping or swapping a specifier would misread the
// caller's arguments. Letters such as é and à, and the « » quotes in 64, are written directly, so
// the source encoding decides the bytes shown.
const MessageTable kFrenchMessages = {
    "Démarrer la mise à jour",  // 0
    "Prêt pour la mise à jour",  // 1
    "Initialisation...",  // 2
    "Vérification de l'outil de mise à jour du firmware...",  // 3
    "Installation de l'outil de mise à jour du firmware, veuillez patienter...",  // 4
    "Désinstallation de l'outil de mise à jour du firmware, veuillez patienter...",  // 5
    "L'outil de mise à jour du firmware est désinstallé !",  // 6
    "Désinstaller l'outil de mise à jour du firmware",  // 7
    "Énumération des périphériques...",  // 8
    "Impossible de détecter l'écran. Veuillez débrancher puis rebrancher le câble USB et l'adaptateur secteur.",  // 9
    "Échec du traitement des données de l'outil de mise à jour du firmware !\n\nVeuillez redémarrer votre système et réessayer.",  // 10
    "Échec du traitement des données de l'outil de mise à jour du firmware ! Veuillez redémarrer votre système et réessayer.",  // 11
    "Échec de l'installation de l'outil de mise à jour du firmware !",  // 12
    "Échec de la désinstallation de l'outil de mise à jour du firmware !",  // 13
    "ATTENTION :\r\n La mise à jour du firmware prendra plusieurs minutes. N'éteignez PAS l'écran et ne débranchez PAS le câble USB avant la fin de la mise à jour. Ne mettez PAS l'ordinateur en veille et ne l'arrêtez PAS pendant la mise à jour du firmware. Veuillez ne mettre à jour qu'un seul moniteur à la fois.",  // 14
    "Redémarrez votre système et réessayez",  // 15
    "Votre ordinateur redémarrera une fois la désinstallation terminée.\nAprès le redémarrage du système, veuillez débrancher puis rebrancher le câble USB de %s et l'adaptateur secteur.",  // 16
    "ERREUR lors de l'arrêt du système !\nVeuillez arrêter le système manuellement.",  // 17
    "Installation de l'outil de mise à jour du firmware terminée ! Traitement en cours.",  // 18
    "Installation de l'outil de mise à jour du firmware terminée ! Traitement en cours..",  // 19
    "Installation de l'outil de mise à jour du firmware terminée ! Traitement en cours...",  // 20
    "Préparation de la désinstallation de l'outil de mise à jour du firmware.",  // 21
    "Préparation de la désinstallation de l'outil de mise à jour du firmware..",  // 22
    "Préparation de la désinstallation de l'outil de mise à jour du firmware...",  // 23
    "Le paquet requis de l'outil de mise à jour du firmware est introuvable. Veuillez le vérifier",  // 24
    "Une version précédente du pilote a été détectée. Veuillez désinstaller le pilote suivant avant d'exécuter cet outil de mise à jour du firmware :\nKorvane Generic USB Class Filter Driver",  // 25
    "Le périphérique n'est pas stable. Veuillez réessayer plus tard.",  // 26
    "Mise à jour du firmware terminée.",  // 27
    "ERREUR de mise à jour du firmware ! Veuillez vérifier.",  // 28
    "Mise à jour du firmware du circuit Power Delivery...",  // 29
    "Mise à jour du firmware du circuit Power Delivery terminée",  // 30
    "Mise à jour du firmware du circuit scaler...",  // 31
    "Mise à jour du firmware du circuit scaler terminée",  // 32
    "Mise à jour du firmware du hub USB...",  // 33
    "Mise à jour du firmware du hub USB terminée",  // 34
    "Mise à jour du firmware du hub USB 2...",  // 35
    "Mise à jour du firmware du hub USB 2 terminée",  // 36
    "Mise à jour du firmware du hub USB 3...",  // 37
    "Mise à jour du firmware du hub USB 3 terminée",  // 38
    "Mise à jour du firmware du hub USB 4...",  // 39
    "Mise à jour du firmware du hub USB 4 terminée",  // 40
    "Mise à jour du firmware du Billboard USB...",  // 41
    "Mise à jour du firmware du Billboard USB terminée",  // 42
    "Hub USB",  // 43
    "Hub USB 2",  // 44
    "Hub USB 3",  // 45
    "Hub USB 4",  // 46
    "Billboard USB",  // 47
    "Circuit Power Delivery",  // 48
    "Circuit scaler",  // 49
    "Le firmware des éléments suivants sera mis à jour :",  // 50
    "Cette mise à jour ne s'applique peut-être pas à votre système.\nVeuillez relier %s à votre système avec un câble USB et réessayer.",  // 51
    "Veuillez enregistrer vos données et fermer toutes les applications ouvertes.\nCliquez sur OK lorsque vous êtes prêt à redémarrer le système.",  // 52
    "Impossible d'effectuer la mise à jour du firmware ! Veuillez contacter le fabricant.",  // 53
    "Le programme ne peut pas démarrer normalement (fichier de paramètres requis introuvable). Fermeture du programme !",  // 54
    "Le fichier de paramètres du programme est peut-être endommagé ou incorrect (code d'erreur : \n%s). Fermeture du programme !",  // 55
    "Le programme ne peut pas démarrer normalement (code d'erreur : \n%s). Fermeture du programme !",  // 56
    "Ressources insuffisantes pour démarrer le programme (code d'erreur : \n%s). Fermeture du programme !",  // 57
    "Erreur lors de la lecture des informations du système d'exploitation. Fermeture du programme !",  // 58
    "Veuillez installer le Service Pack de Windows avant d'exécuter ce programme. Fermeture du programme !",  // 59
    "La version du firmware de la puce 1 du hub USB (%x) est incorrecte, veuillez la mettre à jour vers la version %x ou ultérieure.",  // 60
    "La version du firmware de la puce 2 du hub USB (%x) est incorrecte, veuillez la mettre à jour vers la version %x ou ultérieure.",  // 61
    "La version du firmware de la puce 3 du hub USB (%x) est incorrecte, veuillez la mettre à jour vers la version %x ou ultérieure.",  // 62
    "Le firmware de votre %s est à jour (dernière version).",  // 63
    "L'application Pellarix doit être fermée temporairement pour la mise à jour du firmware. Cliquez sur « Oui » pour fermer Pellarix ou sur « Non » pour quitter la mise à jour du firmware.",  // 64
    "L'application Pellarix ne peut pas être fermée, veuillez effectuer la mise à jour du firmware ultérieurement.",  // 65
    "Veuillez quitter l'application Pellarix avant d'effectuer la mise à jour du firmware. Pellarix doit être fermée temporairement pour que la mise à jour du firmware puisse se terminer.",  // 66
    "L'application Pellarix ne peut pas être restaurée automatiquement. Veuillez la redémarrer manuellement.",  // 67
};

// Indexed like the English table: entry 0 is empty and month n from 1 to 12 sits at entry n, so 2
// gives "FÉVR" and 8 gives "AOÛT". The abbreviations run from three letters ("AVR", "MAI", "OCT")
// to four ("JANV", "JUIL", "SEPT"), where the English table uses a fixed three. FÉVR, AOÛT and DÉC
// hold non-ASCII letters whose byte count depends on the source encoding. A layout that reserves
// room for three characters, or counts bytes as letters, can cut or misalign them. "MARS" is one
// letter longer than the English "MAR" at the same index.
const MonthTable kFrenchMonths = {
    "", "JANV", "FÉVR", "MARS", "AVR", "MAI", "JUIN",
    "JUIL", "AOÛT", "SEPT", "OCT", "NOV", "DÉC",
};

}  // namespace app
