<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>AgentErrors</name>
    <message>
        <source>An unexpected disk error occurred.  Please contact Customer Support.</source>
        <translation>Ocorreu um erro inesperado de disco.  Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>An unexpected file management error has occurred.  Please try again.</source>
        <translation>Ocorreu um erro inesperado no gerenciamento de arquivos.  Tente novamente.</translation>
    </message>
    <message>
        <source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Falha ao ler um arquivo necessário.  Feche todos os outros aplicativos, desative temporariamente o antivírus e tente novamente.</translation>
    </message>
    <message>
        <source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Falha ao gravar em um arquivo necessário.  Feche todos os outros aplicativos, desative temporariamente o antivírus e tente novamente.</translation>
    </message>
    <message>
        <source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source>
        <translation>Falha ao alterar as permissões de um arquivo essencial.  Entre como administrador e tente novamente.</translation>
    </message>
    <message>
        <source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Falha ao iniciar um arquivo essencial.  Feche todos os outros aplicativos, desative temporariamente o antivírus e tente novamente.  Ou entre como administrador e tente novamente.</translation>
    </message>
    <message>
        <source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Um arquivo necessário está bloqueado por outro aplicativo.  Feche todos os outros aplicativos, desative temporariamente o antivírus e tente novamente.</translation>
    </message>
    <message>
        <source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Não foi possível acessar uma pasta porque ela está bloqueada por outro aplicativo.  Feche todos os outros aplicativos, desative temporariamente o antivírus e tente novamente.</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>Ocorreu um erro inesperado no registro do Orvalis Update Agent.  Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>Failed to read from the Orvalis Update Agent registry. Please contact Customer Support.</source>
        <translation>Falha ao ler o registro do Orvalis Update Agent. Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>Failed to write to the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>Falha ao gravar no registro do Orvalis Update Agent.  Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>An unexpected decryption error occurred.  Please contact Customer Support.</source>
        <translation>Ocorreu um erro inesperado de descriptografia.  Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>An unexpected threading error has occurred.  Please restart your computer and try again.</source>
        <translation>Ocorreu um erro inesperado de thread.  Reinicie o computador e tente novamente.</translation>
    </message>
    <message>
        <source>Failed to create thread.  Please restart your computer and try again.</source>
        <translation>Falha ao criar um thread.  Reinicie o computador e tente novamente.</translation>
    </message>
    <message>
        <source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source>
        <translation>Você não tem permissão para realizar esta ação porque não possui os privilégios necessários. Verifique se está executando este programa como administrador e tente novamente. Se estiver usando o Windows, selecione "sim" se uma janela pedir para permitir alterações no computador.

Se o erro se repetir, fale com o administrador do sistema ou entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>Failed to connect to the internet.  Please check your internet connection and try again.</source>
        <translation>Falha ao conectar à internet.  Verifique sua conexão com a internet e tente novamente.</translation>
    </message>
    <message>
        <source>Failed to download a required file.  Please check your internet connection and try again.</source>
        <translation>Falha ao baixar um arquivo necessário.  Verifique sua conexão com a internet e tente novamente.</translation>
    </message>
    <message>
        <source>This download isn't authorized by the Vexmoor Tracker.  Please contact Customer Support.</source>
        <translation>Este download não foi autorizado pelo Vexmoor Tracker.  Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>Failed to download information about the next patch. Check your network connection.</source>
        <translation>Falha ao baixar as informações do próximo patch. Verifique sua conexão de rede.</translation>
    </message>
    <message>
        <source>An unexpected streaming error occurred.  Please contact Customer Support.</source>
        <translation>Ocorreu um erro inesperado de streaming.  Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>Failed to start the streaming download. Please check your internet connection and try again.</source>
        <translation>Falha ao iniciar o download por streaming. Verifique sua conexão com a internet e tente novamente.</translation>
    </message>
    <message>
        <source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source>
        <translation>Ocorreu um erro inesperado de comunicação.  Tente novamente ou entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source>
        <translation>Ocorreu um erro inesperado de comunicação JSON.  Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent.  Please contact Customer Support.</source>
        <translation>Ocorreu um erro inesperado no Orvalis Update Agent.  Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>This product or game identifier was not recognized. Please contact Customer Support.</source>
        <translation>Este identificador de produto ou jogo não foi reconhecido. Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found.  Please try again.</source>
        <translation>Informações necessárias para o registro do Orvalis Update Agent não foram encontradas.  Tente novamente.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not understood.  Please contact Customer Support.</source>
        <translation>Informações necessárias para o registro do Orvalis Update Agent não foram compreendidas.  Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found or was not understood.  Please contact Customer Support.</source>
        <translation>Informações necessárias para o registro do Orvalis Update Agent não foram encontradas ou não foram compreendidas.  Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source>
        <translation>Ocorreu um erro inesperado ao baixar um arquivo de backup.  Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source>
        <translation>Ocorreu um erro inesperado ao processar um recurso. Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source>
        <translation>Ocorreu um erro inesperado ao adicionar um recurso filho. Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source>
        <translation>Ocorreu um erro inesperado ao procurar uma tarefa para este recurso. Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source>
        <translation>Ocorreu um erro inesperado ao criar um recurso. Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>An unexpected system error occurred. Please contact customer support.</source>
        <translation>Ocorreu um erro inesperado no sistema. Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Vexmoor Agent from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>O serviço Logon Secundário (Executar como...) do seu computador está desativado, o que impede o Vexmoor Agent de funcionar como deveria. Feche todos os outros aplicativos, desative temporariamente o antivírus e tente novamente.  Ou entre como administrador e tente novamente.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source>
        <translation>Ocorreu um erro inesperado durante a instalação. Tente novamente ou entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>The folder you selected cannot be used. Please select a different folder.</source>
        <translation>A pasta selecionada não pode ser usada. Selecione outra pasta.</translation>
    </message>
    <message>
        <source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source>
        <translation>Não há espaço suficiente no disco rígido. Libere espaço ou selecione outra unidade e tente novamente.</translation>
    </message>
    <message>
        <source>Failed to download a required update. Please check your internet connection and try again.</source>
        <translation>Falha ao baixar uma atualização necessária. Verifique sua conexão com a internet e tente novamente.</translation>
    </message>
    <message>
        <source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source>
        <translation>Você não tem permissão para usar esta pasta.  Escolha outra pasta ou verifique se está executando este programa como administrador e tente novamente.</translation>
    </message>
    <message>
        <source>An unexpected downloading error has occurred.  Please check your internet connection and try again.</source>
        <translation>Ocorreu um erro inesperado de download.  Verifique sua conexão com a internet e tente novamente.</translation>
    </message>
    <message>
        <source>You must agree to the End User License Agreement to continue.</source>
        <translation>Você precisa aceitar o Contrato de Licença do Usuário Final para continuar.</translation>
    </message>
    <message>
        <source>The installation preferences you selected cannot be used. Please contact Customer Support.</source>
        <translation>As preferências de instalação selecionadas não podem ser usadas. Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>Os dados necessários para instalar este jogo não foram encontrados.  Tente novamente. Se o erro se repetir, tente instalar %1 como download digital pela Orvalis.</translation>
    </message>
    <message>
        <source>The disk doesn't have enough free space to install %1. Please free up space.</source>
        <translation>O disco não tem espaço livre suficiente para instalar %1. Libere espaço.</translation>
    </message>
    <message>
        <source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source>
        <translation>Seu sistema operacional não atende aos requisitos mínimos de %1. A instalação será cancelada.</translation>
    </message>
    <message>
        <source>Please insert the disc labeled %1.</source>
        <translation>Insira o disco identificado como %1.</translation>
    </message>
    <message>
        <source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source>
        <translation>Já existe uma pasta chamada %1 neste local.  A pasta existente será substituída e todos os arquivos nela serão excluídos.  Tudo bem?</translation>
    </message>
    <message>
        <source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source>
        <translation>O comprimento do caminho do arquivo excede o tamanho máximo de %1. Tente instalar em um caminho com nome mais curto.</translation>
    </message>
    <message>
        <source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source>
        <translation>Falha ao baixar um arquivo de instalação necessário (%1).  Verifique sua conexão com a internet e tente novamente.</translation>
    </message>
    <message>
        <source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>Não foi possível iniciar a instalação.  Tente novamente. Se o erro se repetir, tente instalar %1 como download digital pela Orvalis.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to uninstall. Please try again or delete %1 files manually.</source>
        <translation>Ocorreu um erro inesperado durante a desinstalação. Tente novamente ou exclua os arquivos de %1 manualmente.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be read.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Não foi possível ler a pasta em %1.  Feche todos os outros aplicativos, desative temporariamente o antivírus e tente novamente.  Ou entre como administrador e tente novamente.</translation>
    </message>
    <message>
        <source>An unexpected error has occurred in %1.  Please contact Customer Support.</source>
        <translation>Ocorreu um erro inesperado em %1.  Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>An option (%1) could not be passed to the Orvalis Update Agent. Please contact Customer Support.</source>
        <translation>Não foi possível passar uma opção (%1) ao Orvalis Update Agent. Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>Failed to connect to the server (%1) to check for required updates. Please check your internet connection and try again.</source>
        <translation>Falha ao conectar ao servidor (%1) para procurar atualizações necessárias. Verifique sua conexão com a internet e tente novamente.</translation>
    </message>
    <message>
        <source>%1 cannot be patched using Orvalis.  Please log in to %1 if you wish to update it.</source>
        <translation>%1 não pode ser atualizado pela Orvalis.  Entre em %1 se quiser atualizá-lo.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be accessed.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Não foi possível acessar a pasta em %1.  Feche todos os outros aplicativos, desative temporariamente o antivírus e tente novamente.  Ou entre como administrador e tente novamente.</translation>
    </message>
    <message>
        <source>Orvalis could not process update information received from the server (%1). Please contact Customer Support.</source>
        <translation>A Orvalis não conseguiu processar as informações de atualização recebidas do servidor (%1). Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to change this option: %1. Please contact Customer Support.</source>
        <translation>Ocorreu um erro inesperado ao alterar esta opção: %1. Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>Your system does not meet the minimum recommended specs for %1.  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Seu sistema não atende aos requisitos mínimos recomendados para %1.  Se continuar, sua experiência de jogo pode ser insatisfatória.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be written to.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Não foi possível gravar na pasta em %1.  Feche todos os outros aplicativos, desative temporariamente o antivírus e tente novamente.  Ou entre como administrador e tente novamente.</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source>
        <translation>O aplicativo (%1) e o servidor (%2) não conseguiram se comunicar corretamente. Tente novamente ou entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to %1 %2. Please try again or contact Customer Support.</source>
        <translation>Ocorreu um erro inesperado ao tentar %1 %2. Tente novamente ou entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>You can't %1 while %2.  Please wait, or stop %2, and try again.  If this error reoccurs, please contact Customer Support.</source>
        <translation>Não é possível %1 enquanto %2.  Aguarde ou pare %2 e tente novamente.  Se o erro se repetir, entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>Your CPU does not meet the minimum recommended specs for %1 (minimum: %2).  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Seu processador não atende aos requisitos mínimos recomendados para %1 (mínimo: %2).  Se continuar, sua experiência de jogo pode ser insatisfatória.</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please contact Customer Support.</source>
        <translation>O aplicativo (%1) e o servidor (%2) não conseguiram se comunicar corretamente. Entre em contato com o Atendimento ao Cliente.</translation>
    </message>
    <message>
        <source>Your system memory does not meet the minimum recommended specs for %1 (minimum: %2). If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>A memória do sistema não atende aos requisitos mínimos recomendados para %1 (mínimo: %2). Se continuar, sua experiência de jogo pode ser insatisfatória.</translation>
    </message>
    <message>
        <source>Your preferred language[s]; %1, %2 are not available for %3.  If you continue, %3 will be installed in %4.</source>
        <translation>Seus idiomas preferidos %1, %2 não estão disponíveis para %3.  Se continuar, %3 será instalado em %4.</translation>
    </message>
</context>
</TS>
