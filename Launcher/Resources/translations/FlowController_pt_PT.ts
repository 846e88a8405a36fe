<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_PT">
<context>
    <name>Kestrin::FlowController</name>
    <message>
        <source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?&quot;</source>
        <translation>Não é possível iniciar %1 a partir de uma pasta que contenha um dos seguintes caracteres: *&gt;&lt;|?&quot;</translation>
    </message>
    <message>
        <source>Failed to retrieve %1 properties.</source>
        <translation>Não foi possível obter as propriedades do %1.</translation>
    </message>
    <message>
        <source>%1 is already running.</source>
        <translation>%1 já está em execução.</translation>
    </message>
    <message>
        <source>%1 is not installed.  Please install it with its setup program, then start it again.</source>
        <translation>%1 não está instalado.  Instale-o com o respetivo programa de instalação e, em seguida, inicie-o novamente.</translation>
    </message>
    <message>
        <source>The Vexmoor Launcher must be in the same folder as a Vexmoor game.</source>
        <translation>O Vexmoor Launcher tem de estar na mesma pasta que um jogo Vexmoor.</translation>
    </message>
    <message>
        <source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source>
        <translation>O programa de instalação de %1 não pode ser executado enquanto estiver numa pasta cujo nome contenha caracteres especiais (como pontos de interrogação). Mova-o para outra pasta (ou mude o nome da pasta) e tente novamente.</translation>
    </message>
    <message>
        <source>Unknown Tome Path Error (%1)</source>
        <translation>Erro desconhecido no caminho do Tome (%1)</translation>
    </message>
    <message>
        <source>Game is already running.</source>
        <translation>O jogo já está em execução.</translation>
    </message>
    <message>
        <source>Failed to update tools.</source>
        <translation>Não foi possível atualizar as ferramentas.</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Ferramentas</translation>
    </message>
    <message>
        <source>An internal error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>Ocorreu um erro interno, reinicie o programa.  Se o problema persistir, contacte o Apoio ao Cliente.</translation>
    </message>
    <message>
        <source>A communication error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>Ocorreu um erro de comunicação, reinicie o programa.  Se o problema persistir, contacte o Apoio ao Cliente.</translation>
    </message>
</context>
</TS>
