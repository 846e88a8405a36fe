<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>ConnectionInfoDialog</name>
    <message>
        <source>Couldn't get download connection information.</source>
        <translation>No se pudo obtener la información de conexión de la descarga.</translation>
    </message>
    <message>
        <source>There is no download in progress.</source>
        <translation>No hay ninguna descarga en curso.</translation>
    </message>
    <message>
        <source>Completed: %1 of %2 (%3%)</source>
        <translation>Completado: %1 de %2 (%3%)</translation>
    </message>
    <message>
        <source>Downloaded: %1</source>
        <translation>Descargado: %1</translation>
    </message>
    <message>
        <source>Download Rate: %1/s</source>
        <translation>Velocidad de descarga: %1/s</translation>
    </message>
    <message>
        <source>Local Address: %1</source>
        <translation>Dirección local: %1</translation>
    </message>
    <message>
        <source>Public Address: %1</source>
        <translation>Dirección pública: %1</translation>
    </message>
    <message>
        <source>P2P Downloaded: %1</source>
        <translation>Descargado por P2P: %1</translation>
    </message>
    <message>
        <source>P2P Download Rate: %1/s</source>
        <translation>Velocidad P2P: %1/s</translation>
    </message>
    <message>
        <source>Direct Downloaded: %1</source>
        <translation>Descargado directamente: %1</translation>
    </message>
    <message>
        <source>Direct Download Rate: %1/s</source>
        <translation>Velocidad directa: %1/s</translation>
    </message>
    <message>
        <source>Uploaded: %1</source>
        <translation>Subido: %1</translation>
    </message>
    <message>
        <source>Upload Rate: %1/s</source>
        <translation>Velocidad de subida: %1/s</translation>
    </message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message>
        <source>Connection Information</source>
        <translation>Información de conexión</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>Aceptar</translation>
    </message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message>
        <source>Downloader Preferences</source>
        <translation>Preferencias de descarga</translation>
    </message>
    <message>
        <source>Enable peer-to-peer transfer</source>
        <translation>Activar la transferencia entre pares</translation>
    </message>
    <message>
        <source>Enable quick play regardless of network speed</source>
        <translation>Juego rápido sin importar la velocidad de la red</translation>
    </message>
    <message>
        <source>Download in the background while playing</source>
        <translation>Descargar en segundo plano mientras juegas</translation>
    </message>
    <message>
        <source>Download in the background after quitting</source>
        <translation>Descargar en segundo plano al salir</translation>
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
    <name>LanguageSelectionDialog</name>
    <message>
        <source>Please choose at least one language.</source>
        <translation>Elige al menos un idioma.</translation>
    </message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message>
        <source>Install Language(s)</source>
        <translation>Idioma(s) de instalación</translation>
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
</TS>
