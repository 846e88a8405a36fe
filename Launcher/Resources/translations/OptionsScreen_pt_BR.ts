<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>OptionsScreenClass</name>
    <message>
        <source>Install Directory</source>
        <translation>Diretório de instalação</translation>
    </message>
    <message>
        <source>Change</source>
        <comment>allcaps</comment>
        <translation>Alterar</translation>
    </message>
    <message>
        <source>Agree</source>
        <comment>allcaps</comment>
        <translation>Concordo</translation>
    </message>
    <message>
        <source>You must scroll to the end of the agreement to continue.</source>
        <translation>Role até o fim do contrato para continuar.</translation>
    </message>
    <message>
        <source>Install Languages</source>
        <translation>Idiomas de instalação</translation>
    </message>
    <message>
        <source>Change Languages</source>
        <comment>allcaps</comment>
        <translation>Alterar idiomas</translation>
    </message>
</context>
<context>
    <name>OptionsScreen</name>
    <message>
        <source>%1 required</source>
        <comment>8GB required</comment>
        <translation>%1 necessários</translation>
    </message>
    <message>
        <source>Choose a Folder</source>
        <translation>Escolher uma pasta</translation>
    </message>
    <message>
        <source>Could not install.</source>
        <translation>Não foi possível instalar.</translation>
    </message>
    <message>
        <source>Invalid installation options. Please try again.</source>
        <translation>Opções de instalação inválidas. Tente novamente.</translation>
    </message>
</context>
</TS>
