<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Options</source>
        <translation>Opzioni</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aiuto</translation>
    </message>
    <message>
        <source>Game Preferences</source>
        <translation>Preferenze di gioco</translation>
    </message>
    <message>
        <source>Reset Game Preferences</source>
        <translation>Ripristina preferenze di gioco</translation>
    </message>
    <message>
        <source>Downloader Preferences</source>
        <translation>Preferenze di download</translation>
    </message>
    <message>
        <source>Parental Controls</source>
        <translation>Controllo genitori</translation>
    </message>
    <message>
        <source>Download Public Test</source>
        <translation>Scarica il test pubblico</translation>
    </message>
    <message>
        <source>Play Public Test</source>
        <translation>Gioca al test pubblico</translation>
    </message>
    <message>
        <source>Language Preferences</source>
        <translation>Preferenze di lingua</translation>
    </message>
    <message>
        <source>Connection Information</source>
        <translation>Informazioni di connessione</translation>
    </message>
    <message>
        <source>Community Website</source>
        <translation>Sito della comunità</translation>
    </message>
    <message>
        <source>Forums</source>
        <translation>Forum</translation>
    </message>
    <message>
        <source>Technical Support</source>
        <translation>Assistenza tecnica</translation>
    </message>
    <message>
        <source>Repair Tool</source>
        <translation>Strumento di riparazione</translation>
    </message>
    <message>
        <source>%1 will be closed to run this repair tool.  Do you want to continue?</source>
        <translation>%1 verrà chiuso per avviare lo strumento di riparazione.  Vuoi continuare?</translation>
    </message>
    <message>
        <source>The %1 launcher is already running. Please close it before running the %2 launcher.</source>
        <translation>Il launcher di %1 è già in esecuzione. Chiudilo prima di avviare il launcher di %2.</translation>
    </message>
    <message>
        <source>Your installation of %1 must be optimized before you can play. This process takes 15-60 minutes and should not be canceled once it begins. Do you wish to proceed?</source>
        <translation>La tua installazione di %1 deve essere ottimizzata prima che tu possa giocare. L'operazione richiede 15-60 minuti e non deve essere annullata una volta avviata. Vuoi procedere?</translation>
    </message>
    <message>
        <source>Begin</source>
        <translation>Inizia</translation>
    </message>
    <message>
        <source>Close Launcher</source>
        <translation>Chiudi launcher</translation>
    </message>
    <message>
        <source>Please run the game launcher from your game directory.</source>
        <translation>Avvia il launcher del gioco dalla cartella del gioco.</translation>
    </message>
    <message>
        <source>Product code (%1) not recognized.</source>
        <translation>Codice prodotto (%1) non riconosciuto.</translation>
    </message>
</context>
</TS>
