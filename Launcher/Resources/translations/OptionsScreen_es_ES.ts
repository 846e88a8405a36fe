<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>OptionsScreenClass</name>
    <message>
        <source>Install Directory</source>
        <translation>Directorio de instalación</translation>
    </message>
    <message>
        <source>Change</source>
        <comment>allcaps</comment>
        <translation>Cambiar</translation>
    </message>
    <message>
        <source>Agree</source>
        <comment>allcaps</comment>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>You must scroll to the end of the agreement to continue.</source>
        <translation>Debes desplazarte hasta el final del acuerdo para continuar.</translation>
    </message>
    <message>
        <source>Install Languages</source>
        <translation>Idiomas de instalación</translation>
    </message>
    <message>
        <source>Change Languages</source>
        <comment>allcaps</comment>
        <translation>Cambiar idiomas</translation>
    </message>
</context>
<context>
    <name>OptionsScreen</name>
    <message>
        <source>%1 required</source>
        <comment>8GB required</comment>
        <translation>%1 necesarios</translation>
    </message>
    <message>
        <source>Choose a Folder</source>
        <translation>Elegir una carpeta</translation>
    </message>
    <message>
        <source>Could not install.</source>
        <translation>No se pudo instalar.</translation>
    </message>
    <message>
        <source>Invalid installation options. Please try again.</source>
        <translation>Opciones de instalación no válidas. Inténtalo de nuevo.</translation>
    </message>
</context>
</TS>
