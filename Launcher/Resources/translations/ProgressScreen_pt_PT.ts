<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_PT">
<context>
    <name>ProgressScreen</name>
    <message>
        <source>Installing...</source>
        <translation>A instalar...</translation>
    </message>
    <message>
        <source>Reconfiguring game files. Please wait.</source>
        <translation>A reconfigurar os ficheiros do jogo. Aguarde.</translation>
    </message>
    <message>
        <source>Are you sure you want to stop the optimization process?</source>
        <translation>Tem a certeza de que pretende parar o processo de otimização?</translation>
    </message>
    <message>
        <source>Install complete</source>
        <translation>Instalação concluída</translation>
    </message>
    <message>
        <source>Canceling...</source>
        <translation>A cancelar...</translation>
    </message>
    <message>
        <source>Initializing...</source>
        <translation>A inicializar...</translation>
    </message>
    <message>
        <source>Game is up to date</source>
        <translation>O jogo está atualizado</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Ignorar</translation>
    </message>
    <message>
        <source>Repairing...</source>
        <translation>A reparar...</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Jogar</translation>
    </message>
    <message>
        <source>Repair complete.</source>
        <translation>Reparação concluída.</translation>
    </message>
    <message>
        <source>Launching...</source>
        <translation>A iniciar...</translation>
    </message>
    <message>
        <source>Downloading data for an upcoming patch.</source>
        <translation>A transferir dados de um patch futuro.</translation>
    </message>
    <message>
        <source>Recalibrating...</source>
        <translation>A recalibrar...</translation>
    </message>
    <message>
        <source>Updating %1</source>
        <translation>A atualizar %1</translation>
    </message>
    <message>
        <source>Install not complete.  Are you sure you wish to cancel?</source>
        <translation>Instalação não concluída.  Tem a certeza de que pretende cancelar?</translation>
    </message>
    <message>
        <source>An unknown error (%1) has occured when attempting to download data.</source>
        <translation>Ocorreu um erro desconhecido (%1) ao tentar transferir os dados.</translation>
    </message>
    <message>
        <source>The latest news will appear here once it can be reached.</source>
        <translation>As últimas notícias aparecerão aqui assim que estiverem acessíveis.</translation>
    </message>
    <message>
        <source>SETUP</source>
        <translation>PREPARAÇÃO</translation>
    </message>
    <message>
        <source>PLAYABLE</source>
        <translation>JOGÁVEL</translation>
    </message>
    <message>
        <source>OPTIMAL</source>
        <translation>IDEAL</translation>
    </message>
    <message>
        <source>UPDATING FILES</source>
        <translation>A ATUALIZAR FICHEIROS</translation>
    </message>
    <message>
        <source>TOTAL DOWNLOAD REMAINING:</source>
        <translation>TRANSFERÊNCIA RESTANTE:</translation>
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
        <translation>A história até agora</translation>
    </message>
    <message>
        <source>Game Guide</source>
        <translation>Guia do jogo</translation>
    </message>
    <message>
        <source>Play</source>
        <comment>allcaps</comment>
        <translation>Jogar</translation>
    </message>
</context>
</TS>
