<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Kestrin::FlowController</name>
    <message>
        <source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?&quot;</source>
        <translation>Impossible de lancer %1 depuis un dossier dont le nom contient l'un des caractères suivants : *&gt;&lt;|?&quot;</translation>
    </message>
    <message>
        <source>Failed to retrieve %1 properties.</source>
        <translation>Impossible de récupérer les propriétés de %1.</translation>
    </message>
    <message>
        <source>%1 is already running.</source>
        <translation>%1 est déjà en cours d'exécution.</translation>
    </message>
    <message>
        <source>%1 is not installed.  Please install it with its setup program, then start it again.</source>
        <translation>%1 n'est pas installé.  Veuillez l'installer avec son programme d'installation, puis le relancer.</translation>
    </message>
    <message>
        <source>The Vexmoor Launcher must be in the same folder as a Vexmoor game.</source>
        <translation>Le Vexmoor Launcher doit se trouver dans le même dossier qu'un jeu Vexmoor.</translation>
    </message>
    <message>
        <source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source>
        <translation>Le programme d'installation de %1 ne peut pas s'exécuter depuis un dossier dont le nom contient des caractères spéciaux (comme des points d'interrogation). Veuillez le déplacer dans un autre dossier (ou renommer le dossier) et réessayer.</translation>
    </message>
    <message>
        <source>Unknown Tome Path Error (%1)</source>
        <translation>Erreur inconnue du chemin du Tome (%1)</translation>
    </message>
    <message>
        <source>Game is already running.</source>
        <translation>Le jeu est déjà en cours d'exécution.</translation>
    </message>
    <message>
        <source>Failed to update tools.</source>
        <translation>Impossible de mettre à jour les outils.</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Outils</translation>
    </message>
    <message>
        <source>An internal error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>Une erreur interne s'est produite, veuillez relancer le programme.  Si le problème persiste, veuillez contacter le service client.</translation>
    </message>
    <message>
        <source>A communication error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>Une erreur de communication s'est produite, veuillez relancer le programme.  Si le problème persiste, veuillez contacter le service client.</translation>
    </message>
</context>
</TS>
