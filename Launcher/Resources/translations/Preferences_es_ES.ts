<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>GamePreferenceDialogClass</name>
    <message>
        <source>Game Preferences</source>
        <translation>Preferencias del juego</translation>
    </message>
    <message>
        <source>Display Mode:</source>
        <translation>Modo de pantalla:</translation>
    </message>
    <message>
        <source>Windowed</source>
        <translation>Ventana</translation>
    </message>
    <message>
        <source>Windowed (Fullscreen)</source>
        <translation>Ventana (pantalla completa)</translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation>Pantalla completa</translation>
    </message>
    <message>
        <source>Sound Hardware Acceleration</source>
        <translation>Aceleración de sonido por hardware</translation>
    </message>
    <message>
        <source>Graphics Interface:</source>
        <translation>Interfaz gráfica:</translation>
    </message>
    <message>
        <source>Launch the 32-bit Client</source>
        <translation>Iniciar el cliente de 32 bits</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Idioma:</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <comment>allcaps</comment>
        <translation>Restablecer</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>Aceptar</translation>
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
        <translation>Idioma del texto:</translation>
    </message>
    <message>
        <source>Speech Language:</source>
        <translation>Idioma de las voces:</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>Región:</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>Aceptar</translation>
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
        <translation>¿Seguro que quieres restablecer todas las preferencias del juego?</translation>
    </message>
</context>
</TS>
