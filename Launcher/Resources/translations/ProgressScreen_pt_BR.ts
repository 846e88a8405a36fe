<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>ProgressScreen</name>
    <message>
        <source>Installing...</source>
        <translation>Instalando...</translation>
    </message>
    <message>
        <source>Reconfiguring game files. Please wait.</source>
        <translation>Reconfigurando os arquivos do jogo. Aguarde.</translation>
    </message>
    <message>
        <source>Are you sure you want to stop the optimization process?</source>
        <translation>Tem certeza de que deseja interromper o processo de otimização?</translation>
    </message>
    <message>
        <source>Install complete</source>
        <translation>Instalação concluída</translation>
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
        <translation>O jogo está atualizado</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Pular</translation>
    </message>
    <message>
        <source>Repairing...</source>
        <translation>Reparando...</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Jogar</translation>
    </message>
    <message>
        <source>Repair complete.</source>
        <translation>Reparo concluído.</translation>
    </message>
    <message>
        <source>Launching...</source>
        <translation>Iniciando...</translation>
    </message>
    <message>
        <source>Downloading data for an upcoming patch.</source>
        <translation>Baixando dados de um patch futuro.</translation>
    </message>
    <message>
        <source>Recalibrating...</source>
        <translation>Recalibrando...</translation>
    </message>
    <message>
        <source>Updating %1</source>
        <translation>Atualizando %1</translation>
    </message>
    <message>
        <source>Install not complete.  Are you sure you wish to cancel?</source>
        <translation>Instalação não concluída.  Tem certeza de que deseja cancelar?</translation>
    </message>
    <message>
        <source>An unknown error (%1) has occured when attempting to download data.</source>
        <translation>Ocorreu um erro desconhecido (%1) ao tentar baixar os dados.</translation>
    </message>
    <message>
        <source>The latest news will appear here once it can be reached.</source>
        <translation>As últimas notícias aparecerão aqui assim que puderem ser acessadas.</translation>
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
        <translation>ATUALIZANDO ARQUIVOS</translation>
    </message>
    <message>
        <source>TOTAL DOWNLOAD REMAINING:</source>
        <translation>DOWNLOAD RESTANTE:</translation>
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
