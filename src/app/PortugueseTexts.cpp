// The Portuguese texts: the messages by number.
#include "app/LanguageTexts.h"

namespace app {

// Entry n is message number n in every language, so the order must match the other tables exactly:
// MessageText and fixed numbers elsewhere (27 on completion, 28 on error, 54 for a missing
// settings file) pick a text by its position alone. Aggregate initialization of std::array leaves
// any omitted trailing entry a null pointer, and more than 68 entries fail to compile. Entries
// with %s or %x are printf formats whose arguments the caller supplies, two %x in 60 to 62.
// Entries 18 to 20 and 21 to 23 differ only in their one to three trailing dots, and 10 and 11
// only in 10's blank line.
const MessageTable kPortugueseMessages = {
    "Iniciar atualização",  // 0
    "Pronto para atualizar",  // 1
    "Inicializando...",  // 2
    "Verificando a ferramenta de atualização de firmware...",  // 3
    "Instalando a ferramenta de atualização de firmware, aguarde...",  // 4
    "Desinstalando a ferramenta de atualização de firmware, aguarde...",  // 5
    "A ferramenta de atualização de firmware foi desinstalada!",  // 6
    "Desinstalar a ferramenta de atualização de firmware",  // 7
    "Enumerando dispositivos...",  // 8
    "Não é possível detectar o monitor. Desconecte e reconecte o cabo USB e o adaptador de energia.",  // 9
    "Falha ao processar os dados da ferramenta de atualização de firmware!\n\nReinicie o sistema e tente novamente.",  // 10
    "Falha ao processar os dados da ferramenta de atualização de firmware! Reinicie o sistema e tente novamente.",  // 11
    "Falha ao instalar a ferramenta de atualização de firmware!",  // 12
    "Falha ao desinstalar a ferramenta de atualização de firmware!",  // 13
    "ATENÇÃO:\r\n A atualização do firmware levará vários minutos para ser concluída. NÃO desligue o monitor nem remova o cabo USB até que a atualização seja concluída. NÃO coloque o computador em suspensão nem o desligue durante a atualização do firmware. Atualize apenas um monitor de cada vez.",  // 14
    "Reinicie o sistema e tente novamente",  // 15
    "O computador será reiniciado após a conclusão da desinstalação.\nDepois de reiniciar o sistema, desconecte e reconecte o cabo USB de %s e o adaptador de energia.",  // 16
    "ERRO ao desligar o sistema!\nDesligue o sistema manualmente.",  // 17
    "Instalação da ferramenta de atualização de firmware concluída! Processando.",  // 18
    "Instalação da ferramenta de atualização de firmware concluída! Processando..",  // 19
    "Instalação da ferramenta de atualização de firmware concluída! Processando...",  // 20
    "Preparando a desinstalação da ferramenta de atualização de firmware.",  // 21
    "Preparando a desinstalação da ferramenta de atualização de firmware..",  // 22
    "Preparando a desinstalação da ferramenta de atualização de firmware...",  // 23
    "O pacote necessário da ferramenta de atualização de firmware não foi encontrado. Verifique-o",  // 24
    "Uma versão anterior do driver foi detectada. Desinstale o driver a seguir antes de executar esta ferramenta de atualização de firmware:\nKorvane Generic USB Class Filter Driver",  // 25
    "O dispositivo não está estável. Tente novamente mais tarde.",  // 26
    "Atualização de firmware concluída.",  // 27
    "ERRO na atualização de firmware! Verifique.",  // 28
    "Atualizando o firmware do CI Power Delivery...",  // 29
    "Atualização do firmware do CI Power Delivery concluída",  // 30
    "Atualizando o firmware do CI escalonador...",  // 31
    "Atualização do firmware do CI escalonador concluída",  // 32
    "Atualizando o firmware do hub USB...",  // 33
    "Atualização do firmware do hub USB concluída",  // 34
    "Atualizando o firmware do hub USB 2...",  // 35
    "Atualização do firmware do hub USB 2 concluída",  // 36
    "Atualizando o firmware do hub USB 3...",  // 37
    "Atualização do firmware do hub USB 3 concluída",  // 38
    "Atualizando o firmware do hub USB 4...",  // 39
    "Atualização do firmware do hub USB 4 concluída",  // 40
    "Atualizando o firmware do USB Billboard...",  // 41
    "Atualização do firmware do USB Billboard concluída",  // 42
    "Hub USB",  // 43
    "Hub USB 2",  // 44
    "Hub USB 3",  // 45
    "Hub USB 4",  // 46
    "USB Billboard",  // 47
    "CI Power Delivery",  // 48
    "CI escalonador",  // 49
    "O firmware dos seguintes componentes será atualizado:",  // 50
    "Esta atualização pode não se aplicar ao seu sistema.\nConecte %s ao seu sistema com um cabo USB e tente novamente.",  // 51
    "Salve seus dados e feche todos os aplicativos abertos.\nClique em OK quando estiver pronto para reiniciar o sistema.",  // 52
    "Não é possível realizar a atualização do firmware! Entre em contato com o fabricante.",  // 53
    "O programa não pode ser iniciado normalmente (o arquivo de configuração necessário não foi encontrado). O programa será encerrado!",  // 54
    "O arquivo de configuração do programa pode estar corrompido ou incorreto (código de erro: \n%s). O programa será encerrado!",  // 55
    "O programa não pode ser iniciado normalmente (código de erro: \n%s). O programa será encerrado!",  // 56
    "Recursos insuficientes para iniciar o programa (código de erro: \n%s). O programa será encerrado!",  // 57
    "Erro ao obter as informações do sistema operacional. O programa será encerrado!",  // 58
    "Instale o Service Pack do Windows antes de executar este programa. O programa será encerrado!",  // 59
    "A versão do firmware (%x) do chip 1 do hub USB está incorreta; atualize para a versão %x ou posterior.",  // 60
    "A versão do firmware (%x) do chip 2 do hub USB está incorreta; atualize para a versão %x ou posterior.",  // 61
    "A versão do firmware (%x) do chip 3 do hub USB está incorreta; atualize para a versão %x ou posterior.",  // 62
    "O firmware de %s está atualizado (versão mais recente).",  // 63
    "O aplicativo Pellarix precisa ser fechado temporariamente para a atualização do firmware. Clique em \"Sim\" para fechar o Pellarix ou em \"Não\" para sair da atualização do firmware.",  // 64
    "Não é possível encerrar o aplicativo Pellarix; realize a atualização do firmware mais tarde.",  // 65
    "Saia do aplicativo Pellarix antes de realizar a atualização do firmware. O Pellarix precisa ser fechado temporariamente para concluir a atualização do firmware.",  // 66
    "Não é possível restaurar automaticamente o aplicativo Pellarix. Reinicie-o manualmente.",  // 67
};

}  // namespace app
