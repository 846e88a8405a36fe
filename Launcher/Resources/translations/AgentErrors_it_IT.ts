<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>AgentErrors</name>
    <message>
        <source>An unexpected disk error occurred.  Please contact Customer Support.</source>
        <translation>Si è verificato un errore imprevisto del disco.  Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>An unexpected file management error has occurred.  Please try again.</source>
        <translation>Si è verificato un errore imprevisto nella gestione dei file.  Riprova.</translation>
    </message>
    <message>
        <source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Impossibile leggere un file necessario.  Chiudi tutte le altre applicazioni, disattiva temporaneamente l'antivirus e riprova.</translation>
    </message>
    <message>
        <source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Impossibile scrivere in un file necessario.  Chiudi tutte le altre applicazioni, disattiva temporaneamente l'antivirus e riprova.</translation>
    </message>
    <message>
        <source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source>
        <translation>Impossibile modificare i permessi di un file essenziale.  Accedi come amministratore e riprova.</translation>
    </message>
    <message>
        <source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Impossibile avviare un file essenziale.  Chiudi tutte le altre applicazioni, disattiva temporaneamente l'antivirus e riprova.  In alternativa, accedi come amministratore e riprova.</translation>
    </message>
    <message>
        <source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Un file necessario è bloccato da un'altra applicazione.  Chiudi tutte le altre applicazioni, disattiva temporaneamente l'antivirus e riprova.</translation>
    </message>
    <message>
        <source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Impossibile accedere a una cartella perché è bloccata da un'altra applicazione.  Chiudi tutte le altre applicazioni, disattiva temporaneamente l'antivirus e riprova.</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>Si è verificato un errore imprevisto nel registro di Orvalis Update Agent.  Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>Failed to read from the Orvalis Update Agent registry. Please contact Customer Support.</source>
        <translation>Impossibile leggere il registro di Orvalis Update Agent. Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>Failed to write to the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>Impossibile scrivere nel registro di Orvalis Update Agent.  Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>An unexpected decryption error occurred.  Please contact Customer Support.</source>
        <translation>Si è verificato un errore imprevisto di decrittazione.  Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>An unexpected threading error has occurred.  Please restart your computer and try again.</source>
        <translation>Si è verificato un errore imprevisto dei thread.  Riavvia il computer e riprova.</translation>
    </message>
    <message>
        <source>Failed to create thread.  Please restart your computer and try again.</source>
        <translation>Impossibile creare un thread.  Riavvia il computer e riprova.</translation>
    </message>
    <message>
        <source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source>
        <translation>Non hai l'autorizzazione per eseguire questa azione perché non disponi dei privilegi necessari. Assicurati di eseguire questo programma come amministratore e riprova. Se usi Windows, seleziona "sì" se compare una finestra che chiede di consentire modifiche al computer.

Se l'errore si ripete, rivolgiti all'amministratore di sistema o contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>Failed to connect to the internet.  Please check your internet connection and try again.</source>
        <translation>Impossibile connettersi a Internet.  Controlla la connessione a Internet e riprova.</translation>
    </message>
    <message>
        <source>Failed to download a required file.  Please check your internet connection and try again.</source>
        <translation>Impossibile scaricare un file necessario.  Controlla la connessione a Internet e riprova.</translation>
    </message>
    <message>
        <source>This download isn't authorized by the Vexmoor Tracker.  Please contact Customer Support.</source>
        <translation>Questo download non è autorizzato dal Vexmoor Tracker.  Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>Failed to download information about the next patch. Check your network connection.</source>
        <translation>Impossibile scaricare le informazioni sulla prossima patch. Controlla la connessione di rete.</translation>
    </message>
    <message>
        <source>An unexpected streaming error occurred.  Please contact Customer Support.</source>
        <translation>Si è verificato un errore imprevisto di streaming.  Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>Failed to start the streaming download. Please check your internet connection and try again.</source>
        <translation>Impossibile avviare il download in streaming. Controlla la connessione a Internet e riprova.</translation>
    </message>
    <message>
        <source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source>
        <translation>Si è verificato un errore imprevisto di comunicazione.  Riprova o contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source>
        <translation>Si è verificato un errore imprevisto di comunicazione JSON.  Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent.  Please contact Customer Support.</source>
        <translation>Si è verificato un errore imprevisto in Orvalis Update Agent.  Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>This product or game identifier was not recognized. Please contact Customer Support.</source>
        <translation>Questo identificativo di prodotto o di gioco non è stato riconosciuto. Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found.  Please try again.</source>
        <translation>Le informazioni necessarie per il registro di Orvalis Update Agent non sono state trovate.  Riprova.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not understood.  Please contact Customer Support.</source>
        <translation>Le informazioni necessarie per il registro di Orvalis Update Agent non sono state comprese.  Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found or was not understood.  Please contact Customer Support.</source>
        <translation>Le informazioni necessarie per il registro di Orvalis Update Agent non sono state trovate o comprese.  Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source>
        <translation>Si è verificato un errore imprevisto durante il download di un file di backup.  Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source>
        <translation>Si è verificato un errore imprevisto durante la gestione di una risorsa. Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source>
        <translation>Si è verificato un errore imprevisto durante l'aggiunta di una risorsa figlia. Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source>
        <translation>Si è verificato un errore imprevisto durante la ricerca di un'attività per questa risorsa. Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source>
        <translation>Si è verificato un errore imprevisto durante la creazione di una risorsa. Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>An unexpected system error occurred. Please contact customer support.</source>
        <translation>Si è verificato un errore imprevisto di sistema. Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Vexmoor Agent from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Il servizio Accesso secondario (Esegui come...) del computer è disattivato e impedisce a Vexmoor Agent di funzionare correttamente. Chiudi tutte le altre applicazioni, disattiva temporaneamente l'antivirus e riprova.  In alternativa, accedi come amministratore e riprova.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source>
        <translation>Si è verificato un errore imprevisto durante l'installazione. Riprova o contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>The folder you selected cannot be used. Please select a different folder.</source>
        <translation>La cartella selezionata non può essere usata. Seleziona un'altra cartella.</translation>
    </message>
    <message>
        <source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source>
        <translation>Lo spazio sul disco rigido non è sufficiente. Libera spazio o seleziona un'altra unità e riprova.</translation>
    </message>
    <message>
        <source>Failed to download a required update. Please check your internet connection and try again.</source>
        <translation>Impossibile scaricare un aggiornamento necessario. Controlla la connessione a Internet e riprova.</translation>
    </message>
    <message>
        <source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source>
        <translation>Non hai l'autorizzazione per usare questa cartella.  Scegli un'altra cartella o assicurati di eseguire questo programma come amministratore, quindi riprova.</translation>
    </message>
    <message>
        <source>An unexpected downloading error has occurred.  Please check your internet connection and try again.</source>
        <translation>Si è verificato un errore imprevisto durante il download.  Controlla la connessione a Internet e riprova.</translation>
    </message>
    <message>
        <source>You must agree to the End User License Agreement to continue.</source>
        <translation>Per continuare devi accettare il contratto di licenza con l'utente finale.</translation>
    </message>
    <message>
        <source>The installation preferences you selected cannot be used. Please contact Customer Support.</source>
        <translation>Le preferenze di installazione selezionate non possono essere usate. Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>Impossibile trovare i dati necessari per installare questo gioco.  Riprova. Se l'errore si ripete, prova a installare %1 come download digitale su Orvalis.</translation>
    </message>
    <message>
        <source>The disk doesn't have enough free space to install %1. Please free up space.</source>
        <translation>Sul disco non c'è abbastanza spazio libero per installare %1. Libera spazio.</translation>
    </message>
    <message>
        <source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source>
        <translation>Il sistema operativo non soddisfa i requisiti minimi di %1. L'installazione verrà annullata.</translation>
    </message>
    <message>
        <source>Please insert the disc labeled %1.</source>
        <translation>Inserisci il disco con l'etichetta %1.</translation>
    </message>
    <message>
        <source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source>
        <translation>In questa posizione esiste già una cartella chiamata %1.  La cartella esistente verrà sostituita e tutti i file al suo interno verranno eliminati.  Continuare?</translation>
    </message>
    <message>
        <source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source>
        <translation>La lunghezza del percorso del file supera la dimensione massima di %1. Prova a installare in un percorso con un nome più corto.</translation>
    </message>
    <message>
        <source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source>
        <translation>Impossibile scaricare un file di installazione necessario (%1).  Controlla la connessione a Internet e riprova.</translation>
    </message>
    <message>
        <source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>Impossibile avviare l'installazione.  Riprova. Se l'errore si ripete, prova a installare %1 come download digitale su Orvalis.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to uninstall. Please try again or delete %1 files manually.</source>
        <translation>Si è verificato un errore imprevisto durante la disinstallazione. Riprova o elimina manualmente i file di %1.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be read.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Impossibile leggere la cartella in %1.  Chiudi tutte le altre applicazioni, disattiva temporaneamente l'antivirus e riprova.  In alternativa, accedi come amministratore e riprova.</translation>
    </message>
    <message>
        <source>An unexpected error has occurred in %1.  Please contact Customer Support.</source>
        <translation>Si è verificato un errore imprevisto in %1.  Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>An option (%1) could not be passed to the Orvalis Update Agent. Please contact Customer Support.</source>
        <translation>Impossibile passare un'opzione (%1) a Orvalis Update Agent. Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>Failed to connect to the server (%1) to check for required updates. Please check your internet connection and try again.</source>
        <translation>Impossibile connettersi al server (%1) per cercare gli aggiornamenti necessari. Controlla la connessione a Internet e riprova.</translation>
    </message>
    <message>
        <source>%1 cannot be patched using Orvalis.  Please log in to %1 if you wish to update it.</source>
        <translation>%1 non può essere aggiornato con Orvalis.  Accedi a %1 se vuoi aggiornarlo.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be accessed.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Impossibile accedere alla cartella in %1.  Chiudi tutte le altre applicazioni, disattiva temporaneamente l'antivirus e riprova.  In alternativa, accedi come amministratore e riprova.</translation>
    </message>
    <message>
        <source>Orvalis could not process update information received from the server (%1). Please contact Customer Support.</source>
        <translation>Orvalis non è riuscito a elaborare le informazioni di aggiornamento ricevute dal server (%1). Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to change this option: %1. Please contact Customer Support.</source>
        <translation>Si è verificato un errore imprevisto durante la modifica di questa opzione: %1. Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>Your system does not meet the minimum recommended specs for %1.  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Il sistema non soddisfa i requisiti minimi consigliati per %1.  Se continui, l'esperienza di gioco potrebbe non essere soddisfacente.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be written to.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Impossibile scrivere nella cartella in %1.  Chiudi tutte le altre applicazioni, disattiva temporaneamente l'antivirus e riprova.  In alternativa, accedi come amministratore e riprova.</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source>
        <translation>L'applicazione (%1) e il server (%2) non sono riusciti a comunicare correttamente. Riprova o contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to %1 %2. Please try again or contact Customer Support.</source>
        <translation>Si è verificato un errore imprevisto durante il tentativo di %1 %2. Riprova o contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>You can't %1 while %2.  Please wait, or stop %2, and try again.  If this error reoccurs, please contact Customer Support.</source>
        <translation>Non puoi %1 mentre %2.  Attendi o interrompi %2 e riprova.  Se l'errore si ripete, contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>Your CPU does not meet the minimum recommended specs for %1 (minimum: %2).  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Il processore non soddisfa i requisiti minimi consigliati per %1 (minimo: %2).  Se continui, l'esperienza di gioco potrebbe non essere soddisfacente.</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please contact Customer Support.</source>
        <translation>L'applicazione (%1) e il server (%2) non sono riusciti a comunicare correttamente. Contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>Your system memory does not meet the minimum recommended specs for %1 (minimum: %2). If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>La memoria di sistema non soddisfa i requisiti minimi consigliati per %1 (minimo: %2). Se continui, l'esperienza di gioco potrebbe non essere soddisfacente.</translation>
    </message>
    <message>
        <source>Your preferred language[s]; %1, %2 are not available for %3.  If you continue, %3 will be installed in %4.</source>
        <translation>Le lingue preferite %1, %2 non sono disponibili per %3.  Se continui, %3 verrà installato in %4.</translation>
    </message>
</context>
</TS>
