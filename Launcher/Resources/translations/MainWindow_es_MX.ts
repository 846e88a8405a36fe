<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_MX">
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
    <message>
        <source>The %1 launcher is already running. Please close it before running the %2 launcher.</source>
        <translation>El launcher de %1 ya se está ejecutando. Ciérralo antes de ejecutar el launcher de %2.</translation>
    </message>
    <message>
        <source>Your installation of %1 must be optimized before you can play. This process takes 15-60 minutes and should not be canceled once it begins. Do you wish to proceed?</source>
        <translation>Tu instalación de %1 debe optimizarse antes de poder jugar. Este proceso tarda entre 15 y 60 minutos y no debe cancelarse una vez iniciado. ¿Quieres continuar?</translation>
    </message>
    <message>
        <source>Begin</source>
        <translation>Comenzar</translation>
    </message>
    <message>
        <source>Close Launcher</source>
        <translation>Cerrar launcher</translation>
    </message>
    <message>
        <source>Please run the game launcher from your game directory.</source>
        <translation>Ejecuta el launcher del juego desde el directorio del juego.</translation>
    </message>
    <message>
        <source>Product code (%1) not recognized.</source>
        <translation>Código de producto (%1) no reconocido.</translation>
    </message>
</context>
</TS>
