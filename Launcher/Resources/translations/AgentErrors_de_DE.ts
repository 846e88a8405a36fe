<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>AgentErrors</name>
    <message>
        <source>An unexpected disk error occurred.  Please contact Customer Support.</source>
        <translation>Ein unerwarteter Datenträgerfehler ist aufgetreten.  Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>An unexpected file management error has occurred.  Please try again.</source>
        <translation>Ein unerwarteter Fehler bei der Dateiverwaltung ist aufgetreten.  Bitte versuche es erneut.</translation>
    </message>
    <message>
        <source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Eine benötigte Datei konnte nicht gelesen werden.  Bitte schließe alle anderen Anwendungen, deaktiviere vorübergehend deine Antivirensoftware und versuche es erneut.</translation>
    </message>
    <message>
        <source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>In eine benötigte Datei konnte nicht geschrieben werden.  Bitte schließe alle anderen Anwendungen, deaktiviere vorübergehend deine Antivirensoftware und versuche es erneut.</translation>
    </message>
    <message>
        <source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source>
        <translation>Die Berechtigungen einer wichtigen Datei konnten nicht geändert werden.  Bitte melde dich als Administrator an und versuche es erneut.</translation>
    </message>
    <message>
        <source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Eine wichtige Datei konnte nicht gestartet werden.  Bitte schließe alle anderen Anwendungen, deaktiviere vorübergehend deine Antivirensoftware und versuche es erneut.  Alternativ kannst du dich als Administrator anmelden und es erneut versuchen.</translation>
    </message>
    <message>
        <source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Eine benötigte Datei wird von einer anderen Anwendung gesperrt.  Bitte schließe alle anderen Anwendungen, deaktiviere vorübergehend deine Antivirensoftware und versuche es erneut.</translation>
    </message>
    <message>
        <source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Auf einen Ordner konnte nicht zugegriffen werden, da er von einer anderen Anwendung gesperrt wird.  Bitte schließe alle anderen Anwendungen, deaktiviere vorübergehend deine Antivirensoftware und versuche es erneut.</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>In der Registrierung des Orvalis Update Agent ist ein unerwarteter Fehler aufgetreten.  Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>Failed to read from the Orvalis Update Agent registry. Please contact Customer Support.</source>
        <translation>Die Registrierung des Orvalis Update Agent konnte nicht gelesen werden. Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>Failed to write to the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>In die Registrierung des Orvalis Update Agent konnte nicht geschrieben werden.  Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>An unexpected decryption error occurred.  Please contact Customer Support.</source>
        <translation>Ein unerwarteter Fehler bei der Entschlüsselung ist aufgetreten.  Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>An unexpected threading error has occurred.  Please restart your computer and try again.</source>
        <translation>Ein unerwarteter Thread-Fehler ist aufgetreten.  Bitte starte deinen Computer neu und versuche es erneut.</translation>
    </message>
    <message>
        <source>Failed to create thread.  Please restart your computer and try again.</source>
        <translation>Ein Thread konnte nicht erstellt werden.  Bitte starte deinen Computer neu und versuche es erneut.</translation>
    </message>
    <message>
        <source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source>
        <translation>Du darfst diese Aktion nicht ausführen, da dir die nötigen Rechte fehlen. Bitte stelle sicher, dass du dieses Programm als Administrator ausführst, und versuche es erneut. Wenn du Windows verwendest, wähle „Ja“, falls ein Fenster fragt, ob Änderungen an deinem Computer zugelassen werden sollen.

Wenn dieser Fehler erneut auftritt, wende dich bitte an deinen Systemadministrator oder an den Kundendienst.</translation>
    </message>
    <message>
        <source>Failed to connect to the internet.  Please check your internet connection and try again.</source>
        <translation>Es konnte keine Verbindung zum Internet hergestellt werden.  Bitte überprüfe deine Internetverbindung und versuche es erneut.</translation>
    </message>
    <message>
        <source>Failed to download a required file.  Please check your internet connection and try again.</source>
        <translation>Eine benötigte Datei konnte nicht heruntergeladen werden.  Bitte überprüfe deine Internetverbindung und versuche es erneut.</translation>
    </message>
    <message>
        <source>This download isn't authorized by the Vexmoor Tracker.  Please contact Customer Support.</source>
        <translation>Dieser Download ist vom Vexmoor Tracker nicht autorisiert.  Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>Failed to download information about the next patch. Check your network connection.</source>
        <translation>Die Informationen zum nächsten Patch konnten nicht heruntergeladen werden. Überprüfe deine Netzwerkverbindung.</translation>
    </message>
    <message>
        <source>An unexpected streaming error occurred.  Please contact Customer Support.</source>
        <translation>Ein unerwarteter Streaming-Fehler ist aufgetreten.  Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>Failed to start the streaming download. Please check your internet connection and try again.</source>
        <translation>Der Streaming-Download konnte nicht gestartet werden. Bitte überprüfe deine Internetverbindung und versuche es erneut.</translation>
    </message>
    <message>
        <source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source>
        <translation>Ein unerwarteter Kommunikationsfehler ist aufgetreten.  Bitte versuche es erneut oder wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source>
        <translation>Ein unerwarteter JSON-Kommunikationsfehler ist aufgetreten.  Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent.  Please contact Customer Support.</source>
        <translation>Im Orvalis Update Agent ist ein unerwarteter Fehler aufgetreten.  Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>This product or game identifier was not recognized. Please contact Customer Support.</source>
        <translation>Diese Produkt- oder Spielkennung wurde nicht erkannt. Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found.  Please try again.</source>
        <translation>Für die Registrierung des Orvalis Update Agent benötigte Informationen wurden nicht gefunden.  Bitte versuche es erneut.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not understood.  Please contact Customer Support.</source>
        <translation>Für die Registrierung des Orvalis Update Agent benötigte Informationen wurden nicht verstanden.  Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found or was not understood.  Please contact Customer Support.</source>
        <translation>Für die Registrierung des Orvalis Update Agent benötigte Informationen wurden nicht gefunden oder nicht verstanden.  Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source>
        <translation>Beim Herunterladen einer Sicherungsdatei ist ein unerwarteter Fehler aufgetreten.  Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source>
        <translation>Bei der Bearbeitung einer Ressource ist ein unerwarteter Fehler aufgetreten. Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source>
        <translation>Beim Hinzufügen einer untergeordneten Ressource ist ein unerwarteter Fehler aufgetreten. Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source>
        <translation>Bei der Suche nach einer Aufgabe für diese Ressource ist ein unerwarteter Fehler aufgetreten. Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source>
        <translation>Beim Erstellen einer Ressource ist ein unerwarteter Fehler aufgetreten. Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>An unexpected system error occurred. Please contact customer support.</source>
        <translation>Ein unerwarteter Systemfehler ist aufgetreten. Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Vexmoor Agent from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Der Dienst „Sekundäre Anmeldung“ (Ausführen als...) deines Computers ist deaktiviert, sodass der Vexmoor Agent nicht wie vorgesehen arbeiten kann. Bitte schließe alle anderen Anwendungen, deaktiviere vorübergehend deine Antivirensoftware und versuche es erneut.  Alternativ kannst du dich als Administrator anmelden und es erneut versuchen.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source>
        <translation>Bei der Installation ist ein unerwarteter Fehler aufgetreten. Bitte versuche es erneut oder wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>The folder you selected cannot be used. Please select a different folder.</source>
        <translation>Der gewählte Ordner kann nicht verwendet werden. Bitte wähle einen anderen Ordner.</translation>
    </message>
    <message>
        <source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source>
        <translation>Auf deiner Festplatte ist nicht genügend Speicherplatz vorhanden. Bitte schaffe Platz oder wähle ein anderes Laufwerk und versuche es erneut.</translation>
    </message>
    <message>
        <source>Failed to download a required update. Please check your internet connection and try again.</source>
        <translation>Ein benötigtes Update konnte nicht heruntergeladen werden. Bitte überprüfe deine Internetverbindung und versuche es erneut.</translation>
    </message>
    <message>
        <source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source>
        <translation>Du hast keine Berechtigung, diesen Ordner zu verwenden.  Bitte wähle einen anderen Ordner oder stelle sicher, dass du dieses Programm als Administrator ausführst, und versuche es erneut.</translation>
    </message>
    <message>
        <source>An unexpected downloading error has occurred.  Please check your internet connection and try again.</source>
        <translation>Beim Herunterladen ist ein unerwarteter Fehler aufgetreten.  Bitte überprüfe deine Internetverbindung und versuche es erneut.</translation>
    </message>
    <message>
        <source>You must agree to the End User License Agreement to continue.</source>
        <translation>Du musst dem Endbenutzer-Lizenzvertrag zustimmen, um fortzufahren.</translation>
    </message>
    <message>
        <source>The installation preferences you selected cannot be used. Please contact Customer Support.</source>
        <translation>Die gewählten Installationseinstellungen können nicht verwendet werden. Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>Für die Installation dieses Spiels benötigte Daten wurden nicht gefunden.  Bitte versuche es erneut. Wenn dieser Fehler erneut auftritt, installiere %1 bitte als digitalen Download über Orvalis.</translation>
    </message>
    <message>
        <source>The disk doesn't have enough free space to install %1. Please free up space.</source>
        <translation>Auf dem Datenträger ist nicht genügend freier Speicherplatz, um %1 zu installieren. Bitte schaffe Platz.</translation>
    </message>
    <message>
        <source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source>
        <translation>Dein Betriebssystem erfüllt nicht die Mindestanforderungen für %1. Die Installation wird abgebrochen.</translation>
    </message>
    <message>
        <source>Please insert the disc labeled %1.</source>
        <translation>Bitte lege den Datenträger mit der Beschriftung %1 ein.</translation>
    </message>
    <message>
        <source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source>
        <translation>An diesem Ort gibt es bereits einen Ordner namens %1.  Der vorhandene Ordner wird ersetzt und alle darin enthaltenen Dateien werden gelöscht.  Ist das in Ordnung?</translation>
    </message>
    <message>
        <source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source>
        <translation>Die Länge des Dateipfads überschreitet die Höchstgröße von %1. Bitte installiere in einen Pfad mit einem kürzeren Namen.</translation>
    </message>
    <message>
        <source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source>
        <translation>Eine benötigte Installationsdatei (%1) konnte nicht heruntergeladen werden.  Bitte überprüfe deine Internetverbindung und versuche es erneut.</translation>
    </message>
    <message>
        <source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>Deine Installation konnte nicht gestartet werden.  Bitte versuche es erneut. Wenn dieser Fehler erneut auftritt, installiere %1 bitte als digitalen Download über Orvalis.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to uninstall. Please try again or delete %1 files manually.</source>
        <translation>Bei der Deinstallation ist ein unerwarteter Fehler aufgetreten. Bitte versuche es erneut oder lösche die Dateien von %1 manuell.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be read.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Der Ordner unter %1 konnte nicht gelesen werden.  Bitte schließe alle anderen Anwendungen, deaktiviere vorübergehend deine Antivirensoftware und versuche es erneut.  Alternativ kannst du dich als Administrator anmelden und es erneut versuchen.</translation>
    </message>
    <message>
        <source>An unexpected error has occurred in %1.  Please contact Customer Support.</source>
        <translation>In %1 ist ein unerwarteter Fehler aufgetreten.  Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>An option (%1) could not be passed to the Orvalis Update Agent. Please contact Customer Support.</source>
        <translation>Eine Option (%1) konnte nicht an den Orvalis Update Agent übergeben werden. Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>Failed to connect to the server (%1) to check for required updates. Please check your internet connection and try again.</source>
        <translation>Es konnte keine Verbindung zum Server (%1) hergestellt werden, um nach benötigten Updates zu suchen. Bitte überprüfe deine Internetverbindung und versuche es erneut.</translation>
    </message>
    <message>
        <source>%1 cannot be patched using Orvalis.  Please log in to %1 if you wish to update it.</source>
        <translation>%1 kann nicht mit Orvalis gepatcht werden.  Bitte melde dich bei %1 an, wenn du es aktualisieren möchtest.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be accessed.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Auf den Ordner unter %1 konnte nicht zugegriffen werden.  Bitte schließe alle anderen Anwendungen, deaktiviere vorübergehend deine Antivirensoftware und versuche es erneut.  Alternativ kannst du dich als Administrator anmelden und es erneut versuchen.</translation>
    </message>
    <message>
        <source>Orvalis could not process update information received from the server (%1). Please contact Customer Support.</source>
        <translation>Orvalis konnte die vom Server (%1) empfangenen Update-Informationen nicht verarbeiten. Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to change this option: %1. Please contact Customer Support.</source>
        <translation>Beim Ändern dieser Option ist ein unerwarteter Fehler aufgetreten: %1. Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>Your system does not meet the minimum recommended specs for %1.  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Dein System erfüllt nicht die empfohlenen Mindestanforderungen für %1.  Wenn du fortfährst, kann das Spielerlebnis unbefriedigend sein.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be written to.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>In den Ordner unter %1 konnte nicht geschrieben werden.  Bitte schließe alle anderen Anwendungen, deaktiviere vorübergehend deine Antivirensoftware und versuche es erneut.  Alternativ kannst du dich als Administrator anmelden und es erneut versuchen.</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source>
        <translation>Die Anwendung (%1) und der Server (%2) konnten nicht richtig miteinander kommunizieren. Bitte versuche es erneut oder wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to %1 %2. Please try again or contact Customer Support.</source>
        <translation>Beim Versuch, %1 %2, ist ein unerwarteter Fehler aufgetreten. Bitte versuche es erneut oder wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>You can't %1 while %2.  Please wait, or stop %2, and try again.  If this error reoccurs, please contact Customer Support.</source>
        <translation>Du kannst nicht %1, während %2.  Bitte warte oder beende %2 und versuche es erneut.  Wenn dieser Fehler erneut auftritt, wende dich bitte an den Kundendienst.</translation>
    </message>
    <message>
        <source>Your CPU does not meet the minimum recommended specs for %1 (minimum: %2).  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Dein Prozessor erfüllt nicht die empfohlenen Mindestanforderungen für %1 (Minimum: %2).  Wenn du fortfährst, kann das Spielerlebnis unbefriedigend sein.</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please contact Customer Support.</source>
        <translation>Die Anwendung (%1) und der Server (%2) konnten nicht richtig miteinander kommunizieren. Bitte wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>Your system memory does not meet the minimum recommended specs for %1 (minimum: %2). If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Dein Arbeitsspeicher erfüllt nicht die empfohlenen Mindestanforderungen für %1 (Minimum: %2). Wenn du fortfährst, kann das Spielerlebnis unbefriedigend sein.</translation>
    </message>
    <message>
        <source>Your preferred language[s]; %1, %2 are not available for %3.  If you continue, %3 will be installed in %4.</source>
        <translation>Deine bevorzugten Sprachen %1, %2 sind für %3 nicht verfügbar.  Wenn du fortfährst, wird %3 auf %4 installiert.</translation>
    </message>
</context>
</TS>
