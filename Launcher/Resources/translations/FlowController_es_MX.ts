<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_MX">
<context>
    <name>Kestrin::FlowController</name>
    <message>
        <source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?&quot;</source>
        <translation>%1 no se puede iniciar desde una carpeta que contenga alguno de los siguientes caracteres: *&gt;&lt;|?&quot;</translation>
    </message>
    <message>
        <source>Failed to retrieve %1 properties.</source>
        <translation>No se pudieron obtener las propiedades de %1.</translation>
    </message>
    <message>
        <source>%1 is already running.</source>
        <translation>%1 ya se está ejecutando.</translation>
    </message>
    <message>
        <source>%1 is not installed.  Please install it with its setup program, then start it again.</source>
        <translation>%1 no está instalado.  Instálalo con su programa de instalación y vuelve a iniciarlo.</translation>
    </message>
    <message>
        <source>The Vexmoor Launcher must be in the same folder as a Vexmoor game.</source>
        <translation>Vexmoor Launcher debe estar en la misma carpeta que un juego de Vexmoor.</translation>
    </message>
    <message>
        <source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source>
        <translation>El programa de instalación de %1 no se puede ejecutar mientras esté en una carpeta cuyo nombre contenga caracteres especiales (como signos de interrogación). Muévelo a otra carpeta (o cambia el nombre de la carpeta) y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>Unknown Tome Path Error (%1)</source>
        <translation>Error desconocido en la ruta del Tome (%1)</translation>
    </message>
    <message>
        <source>Game is already running.</source>
        <translation>El juego ya se está ejecutando.</translation>
    </message>
    <message>
        <source>Failed to update tools.</source>
        <translation>No se pudieron actualizar las herramientas.</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Herramientas</translation>
    </message>
    <message>
        <source>An internal error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>Se ha producido un error interno, reinicia el programa.  Si el problema persiste, ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
    <message>
        <source>A communication error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>Se ha producido un error de comunicación, reinicia el programa.  Si el problema persiste, ponte en contacto con el servicio de atención al cliente.</translation>
    </message>
</context>
</TS>
