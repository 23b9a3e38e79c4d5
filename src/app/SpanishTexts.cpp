// The Spanish texts: the messages by number.
#include "app/LanguageTexts.h"

namespace app {

// Positions are the message numbers shared by every language, so an entry moved or dropped here
// shows the wrong text for its number: UpdateResultPlan, for one, shows 27 on completion, 28 on
// error and 54 for a missing settings file. A short list leaves the trailing entries as null
// pointers, which MessageText returns as they are. Each format must keep the conversions of the
// entry of that number in the other tables: %s in 16, 51, 55 to 57 and 63, and two %x in 60 to 62.
const MessageTable kSpanishMessages = {
    "Iniciar actualización",  // 0
    "Listo para actualizar",  // 1
    "Inicializando...",  // 2
    "Comprobando la herramienta de actualización de firmware...",  // 3
    "Instalando la herramienta de actualización de firmware, espere...",  // 4
    "Desinstalando la herramienta de actualización de firmware, espere...",  // 5
    "¡La herramienta de actualización de firmware se ha desinstalado!",  // 6
    "Desinstalar la herramienta de actualización de firmware",  // 7
    "Enumerando dispositivos...",  // 8
    "No se detecta la pantalla. Desconecte y vuelva a conectar el cable USB y el adaptador de corriente.",  // 9
    "¡Error al procesar los datos de la herramienta de actualización de firmware!\n\nReinicie el sistema e inténtelo de nuevo.",  // 10
    "¡Error al procesar los datos de la herramienta de actualización de firmware! Reinicie el sistema e inténtelo de nuevo.",  // 11
    "¡Error al instalar la herramienta de actualización de firmware!",  // 12
    "¡Error al desinstalar la herramienta de actualización de firmware!",  // 13
    "ATENCIÓN:\r\n La actualización del firmware tardará varios minutos en completarse. NO apague la pantalla ni desconecte el cable USB hasta que la actualización haya terminado. NO ponga el equipo en suspensión ni lo apague durante la actualización del firmware. Actualice solo un monitor cada vez.",  // 14
    "Reinicie el sistema e inténtelo de nuevo",  // 15
    "El equipo se reiniciará cuando termine la desinstalación.\nDespués del reinicio, desconecte y vuelva a conectar el cable USB de %s y el adaptador de corriente.",  // 16
    "¡ERROR al apagar el sistema!\nApague el sistema manualmente.",  // 17
    "¡Instalación de la herramienta de actualización de firmware finalizada! Procesando.",  // 18
    "¡Instalación de la herramienta de actualización de firmware finalizada! Procesando..",  // 19
    "¡Instalación de la herramienta de actualización de firmware finalizada! Procesando...",  // 20
    "Preparando la desinstalación de la herramienta de actualización de firmware.",  // 21
    "Preparando la desinstalación de la herramienta de actualización de firmware..",  // 22
    "Preparando la desinstalación de la herramienta de actualización de firmware...",  // 23
    "Falta el paquete necesario de la herramienta de actualización de firmware. Compruébelo",  // 24
    "Se ha detectado una versión anterior del controlador. Desinstale el siguiente controlador antes de ejecutar esta herramienta de actualización de firmware:\nKorvane Generic USB Class Filter Driver",  // 25
    "El dispositivo no es estable. Inténtelo de nuevo más tarde.",  // 26
    "Actualización de firmware completada.",  // 27
    "¡ERROR en la actualización de firmware! Compruébelo.",  // 28
    "Actualizando el firmware del IC Power Delivery...",  // 29
    "Actualización del firmware del IC Power Delivery finalizada",  // 30
    "Actualizando el firmware del IC escalador...",  // 31
    "Actualización del firmware del IC escalador finalizada",  // 32
    "Actualizando el firmware del hub USB...",  // 33
    "Actualización del firmware del hub USB finalizada",  // 34
    "Actualizando el firmware del hub USB 2...",  // 35
    "Actualización del firmware del hub USB 2 finalizada",  // 36
    "Actualizando el firmware del hub USB 3...",  // 37
    "Actualización del firmware del hub USB 3 finalizada",  // 38
    "Actualizando el firmware del hub USB 4...",  // 39
    "Actualización del firmware del hub USB 4 finalizada",  // 40
    "Actualizando el firmware del USB Billboard...",  // 41
    "Actualización del firmware del USB Billboard finalizada",  // 42
    "Hub USB",  // 43
    "Hub USB 2",  // 44
    "Hub USB 3",  // 45
    "Hub USB 4",  // 46
    "USB Billboard",  // 47
    "IC Power Delivery",  // 48
    "IC escalador",  // 49
    "Se actualizará el firmware de los siguientes componentes:",  // 50
    "Es posible que esta actualización no sea aplicable a su sistema.\nConecte %s a su sistema con un cable USB e inténtelo de nuevo.",  // 51
    "Guarde sus datos y cierre todas las aplicaciones abiertas.\nHaga clic en Aceptar cuando esté listo para reiniciar el sistema.",  // 52
    "¡No se puede realizar la actualización del firmware! Póngase en contacto con el fabricante.",  // 53
    "El programa no se puede iniciar correctamente (no se encontró el archivo de configuración necesario). El programa se cerrará.",  // 54
    "El archivo de configuración del programa puede estar dañado o no ser correcto (código de error: \n%s). El programa se cerrará.",  // 55
    "El programa no se puede iniciar correctamente (código de error: \n%s). El programa se cerrará.",  // 56
    "No hay recursos suficientes para iniciar el programa (código de error: \n%s). El programa se cerrará.",  // 57
    "Error al obtener la información del sistema operativo. El programa se cerrará.",  // 58
    "Instale el Service Pack de Windows antes de ejecutar este programa. El programa se cerrará.",  // 59
    "La versión de firmware (%x) del chip 1 del hub USB es incorrecta; actualícela a la versión %x o posterior.",  // 60
    "La versión de firmware (%x) del chip 2 del hub USB es incorrecta; actualícela a la versión %x o posterior.",  // 61
    "La versión de firmware (%x) del chip 3 del hub USB es incorrecta; actualícela a la versión %x o posterior.",  // 62
    "El firmware de %s está actualizado (última versión).",  // 63
    "La aplicación Pellarix debe cerrarse temporalmente para la actualización del firmware. Pulse \"Sí\" para cerrar Pellarix o \"No\" para salir de la actualización del firmware.",  // 64
    "No se puede cerrar la aplicación Pellarix; realice la actualización del firmware más tarde.",  // 65
    "Salga de la aplicación Pellarix antes de realizar la actualización del firmware. Pellarix debe cerrarse temporalmente para poder completar la actualización del firmware.",  // 66
    "La aplicación Pellarix no se puede restaurar automáticamente. Reiníciela manualmente.",  // 67
};

}  // namespace app
