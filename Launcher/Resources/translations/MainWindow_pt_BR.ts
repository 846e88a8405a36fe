<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Options</source>
        <translation>Opções</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Informações</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ajuda</translation>
    </message>
    <message>
        <source>Game Preferences</source>
        <translation>Preferências do jogo</translation>
    </message>
    <message>
        <source>Reset Game Preferences</source>
        <translation>Repor preferências do jogo</translation>
    </message>
    <message>
        <source>Downloader Preferences</source>
        <translation>Preferências de transferência</translation>
    </message>
    <message>
        <source>Parental Controls</source>
        <translation>Controlo parental</translation>
    </message>
    <message>
        <source>Download Public Test</source>
        <translation>Transferir o teste público</translation>
    </message>
    <message>
        <source>Play Public Test</source>
        <translation>Jogar o teste público</translation>
    </message>
    <message>
        <source>Language Preferences</source>
        <translation>Preferências de idioma</translation>
    </message>
    <message>
        <source>Connection Information</source>
        <translation>Informações da ligação</translation>
    </message>
    <message>
        <source>Community Website</source>
        <translation>Site da comunidade</translation>
    </message>
    <message>
        <source>Forums</source>
        <translation>Fóruns</translation>
    </message>
    <message>
        <source>Technical Support</source>
        <translation>Apoio técnico</translation>
    </message>
    <message>
        <source>Repair Tool</source>
        <translation>Ferramenta de reparação</translation>
    </message>
    <message>
        <source>%1 will be closed to run this repair tool.  Do you want to continue?</source>
        <translation>%1 será fechado para executar a ferramenta de reparação.  Quer continuar?</translation>
    </message>
    <message>
        <source>The %1 launcher is already running. Please close it before running the %2 launcher.</source>
        <translation>O launcher de %1 já está em execução. Feche-o antes de executar o launcher de %2.</translation>
    </message>
    <message>
        <source>Your installation of %1 must be optimized before you can play. This process takes 15-60 minutes and should not be canceled once it begins. Do you wish to proceed?</source>
        <translation>Sua instalação de %1 precisa ser otimizada antes que você possa jogar. Esse processo leva de 15 a 60 minutos e não deve ser cancelado depois de iniciado. Deseja continuar?</translation>
    </message>
    <message>
        <source>Begin</source>
        <translation>Iniciar</translation>
    </message>
    <message>
        <source>Close Launcher</source>
        <translation>Fechar launcher</translation>
    </message>
    <message>
        <source>Please run the game launcher from your game directory.</source>
        <translation>Execute o launcher do jogo a partir do diretório do jogo.</translation>
    </message>
    <message>
        <source>Product code (%1) not recognized.</source>
        <translation>Código de produto (%1) não reconhecido.</translation>
    </message>
</context>
</TS>
