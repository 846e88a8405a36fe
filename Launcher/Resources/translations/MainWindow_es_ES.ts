<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Options</source>
        <translation>Opciones</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Información</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ayuda</translation>
    </message>
    <message>
        <source>Game Preferences</source>
        <translation>Preferencias del juego</translation>
    </message>
    <message>
        <source>Reset Game Preferences</source>
        <translation>Restablecer preferencias del juego</translation>
    </message>
    <message>
        <source>Downloader Preferences</source>
        <translation>Preferencias de descarga</translation>
    </message>
    <message>
        <source>Parental Controls</source>
        <translation>Control parental</translation>
    </message>
    <message>
        <source>Download Public Test</source>
        <translation>Descargar la prueba pública</translation>
    </message>
    <message>
        <source>Play Public Test</source>
        <translation>Jugar a la prueba pública</translation>
    </message>
    <message>
        <source>Language Preferences</source>
        <translation>Preferencias de idioma</translation>
    </message>
    <message>
        <source>Connection Information</source>
        <translation>Información de conexión</translation>
    </message>
    <message>
        <source>Community Website</source>
        <translation>Web de la comunidad</translation>
    </message>
    <message>
        <source>Forums</source>
        <translation>Foros</translation>
    </message>
    <message>
        <source>Technical Support</source>
        <translation>Soporte técnico</translation>
    </message>
    <message>
        <source>Repair Tool</source>
        <translation>Herramienta de reparación</translation>
    </message>
    <message>
        <source>%1 will be closed to run this repair tool.  Do you want to continue?</source>
        <translation>%1 se cerrará para ejecutar la herramienta de reparación.  ¿Quieres continuar?</translation>
    </message>
</context>
</TS>
