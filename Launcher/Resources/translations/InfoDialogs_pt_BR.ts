<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>ConnectionInfoDialog</name>
    <message>
        <source>Couldn't get download connection information.</source>
        <translation>Não foi possível obter as informações de conexão do download.</translation>
    </message>
    <message>
        <source>There is no download in progress.</source>
        <translation>Nenhum download em andamento.</translation>
    </message>
    <message>
        <source>Completed: %1 of %2 (%3%)</source>
        <translation>Concluído: %1 de %2 (%3%)</translation>
    </message>
    <message>
        <source>Downloaded: %1</source>
        <translation>Baixado: %1</translation>
    </message>
    <message>
        <source>Download Rate: %1/s</source>
        <translation>Taxa de download: %1/s</translation>
    </message>
    <message>
        <source>Local Address: %1</source>
        <translation>Endereço local: %1</translation>
    </message>
    <message>
        <source>Public Address: %1</source>
        <translation>Endereço público: %1</translation>
    </message>
    <message>
        <source>P2P Downloaded: %1</source>
        <translation>Baixado por P2P: %1</translation>
    </message>
    <message>
        <source>P2P Download Rate: %1/s</source>
        <translation>Taxa P2P: %1/s</translation>
    </message>
    <message>
        <source>Direct Downloaded: %1</source>
        <translation>Baixado diretamente: %1</translation>
    </message>
    <message>
        <source>Direct Download Rate: %1/s</source>
        <translation>Taxa direta: %1/s</translation>
    </message>
    <message>
        <source>Uploaded: %1</source>
        <translation>Enviado: %1</translation>
    </message>
    <message>
        <source>Upload Rate: %1/s</source>
        <translation>Taxa de envio: %1/s</translation>
    </message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message>
        <source>Connection Information</source>
        <translation>Informações de conexão</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message>
        <source>Downloader Preferences</source>
        <translation>Preferências de download</translation>
    </message>
    <message>
        <source>Enable peer-to-peer transfer</source>
        <translation>Ativar transferência ponto a ponto</translation>
    </message>
    <message>
        <source>Enable quick play regardless of network speed</source>
        <translation>Jogo rápido independentemente da velocidade da rede</translation>
    </message>
    <message>
        <source>Download in the background while playing</source>
        <translation>Baixar em segundo plano enquanto joga</translation>
    </message>
    <message>
        <source>Download in the background after quitting</source>
        <translation>Baixar em segundo plano após sair</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>LanguageSelectionDialog</name>
    <message>
        <source>Please choose at least one language.</source>
        <translation>Escolha pelo menos um idioma.</translation>
    </message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message>
        <source>Install Language(s)</source>
        <translation>Idioma(s) de instalação</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>Cancelar</translation>
    </message>
</context>
</TS>
