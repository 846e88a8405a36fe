<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_MX">
<context>
    <name>ProgressScreen</name>
    <message>
        <source>Installing...</source>
        <translation>Instalando...</translation>
    </message>
    <message>
        <source>Reconfiguring game files. Please wait.</source>
        <translation>Reconfigurando los archivos del juego. Espera, por favor.</translation>
    </message>
    <message>
        <source>Are you sure you want to stop the optimization process?</source>
        <translation>¿Seguro que quieres detener el proceso de optimización?</translation>
    </message>
    <message>
        <source>Install complete</source>
        <translation>Instalación completa</translation>
    </message>
    <message>
        <source>Canceling...</source>
        <translation>Cancelando...</translation>
    </message>
    <message>
        <source>Initializing...</source>
        <translation>Inicializando...</translation>
    </message>
    <message>
        <source>Game is up to date</source>
        <translation>El juego está actualizado</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Omitir</translation>
    </message>
    <message>
        <source>Repairing...</source>
        <translation>Reparando...</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Jugar</translation>
    </message>
    <message>
        <source>Repair complete.</source>
        <translation>Reparación completa.</translation>
    </message>
    <message>
        <source>Launching...</source>
        <translation>Abriendo el juego...</translation>
    </message>
    <message>
        <source>Downloading data for an upcoming patch.</source>
        <translation>Descargando datos de un próximo parche.</translation>
    </message>
    <message>
        <source>Recalibrating...</source>
        <translation>Recalibrando...</translation>
    </message>
    <message>
        <source>Updating %1</source>
        <translation>Actualizando %1</translation>
    </message>
    <message>
        <source>Install not complete.  Are you sure you wish to cancel?</source>
        <translation>Instalación incompleta.  ¿Seguro que quieres cancelar?</translation>
    </message>
    <message>
        <source>An unknown error (%1) has occured when attempting to download data.</source>
        <translation>Se produjo un error desconocido (%1) al intentar descargar datos.</translation>
    </message>
    <message>
        <source>The latest news will appear here once it can be reached.</source>
        <translation>Las últimas noticias aparecerán aquí en cuanto se pueda acceder a ellas.</translation>
    </message>
    <message>
        <source>SETUP</source>
        <translation>PREPARACIÓN</translation>
    </message>
    <message>
        <source>PLAYABLE</source>
        <translation>JUGABLE</translation>
    </message>
    <message>
        <source>OPTIMAL</source>
        <translation>ÓPTIMO</translation>
    </message>
    <message>
        <source>UPDATING FILES</source>
        <translation>ACTUALIZANDO ARCHIVOS</translation>
    </message>
    <message>
        <source>TOTAL DOWNLOAD REMAINING:</source>
        <translation>DESCARGA RESTANTE TOTAL:</translation>
    </message>
    <message>
        <source>/s</source>
        <translation>/s</translation>
    </message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message>
        <source>Story So Far</source>
        <translation>La historia hasta ahora</translation>
    </message>
    <message>
        <source>Game Guide</source>
        <translation>Guía del juego</translation>
    </message>
    <message>
        <source>Play</source>
        <comment>allcaps</comment>
        <translation>Jugar</translation>
    </message>
</context>
</TS>
