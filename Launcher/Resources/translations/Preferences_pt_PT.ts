<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_PT">
<context>
    <name>GamePreferenceDialogClass</name>
    <message>
        <source>Game Preferences</source>
        <translation>Preferências do jogo</translation>
    </message>
    <message>
        <source>Display Mode:</source>
        <translation>Modo de exibição:</translation>
    </message>
    <message>
        <source>Windowed</source>
        <translation>Janela</translation>
    </message>
    <message>
        <source>Windowed (Fullscreen)</source>
        <translation>Janela (ecrã inteiro)</translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation>Ecrã inteiro</translation>
    </message>
    <message>
        <source>Sound Hardware Acceleration</source>
        <translation>Aceleração de som por hardware</translation>
    </message>
    <message>
        <source>Graphics Interface:</source>
        <translation>Interface gráfica:</translation>
    </message>
    <message>
        <source>Launch the 32-bit Client</source>
        <translation>Iniciar o cliente de 32 bits</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Idioma:</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <comment>allcaps</comment>
        <translation>Repor</translation>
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
    <name>LanguagePreferencesDialogClass</name>
    <message>
        <source>Text Language:</source>
        <translation>Idioma do texto:</translation>
    </message>
    <message>
        <source>Speech Language:</source>
        <translation>Idioma das vozes:</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>Região:</translation>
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
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Are you sure you want to reset all game preferences?</source>
        <translation>Tem a certeza de que quer repor todas as preferências do jogo?</translation>
    </message>
</context>
</TS>
