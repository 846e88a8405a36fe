<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Kestrin::FlowController</name>
    <message>
        <source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?&quot;</source>
        <translation>无法从名称包含以下任一字符的文件夹启动 %1：*&gt;&lt;|?&quot;</translation>
    </message>
    <message>
        <source>Failed to retrieve %1 properties.</source>
        <translation>无法获取 %1 属性。</translation>
    </message>
    <message>
        <source>%1 is already running.</source>
        <translation>%1 已在运行。</translation>
    </message>
    <message>
        <source>%1 is not installed.  Please install it with its setup program, then start it again.</source>
        <translation>%1 尚未安装。请使用其安装程序进行安装，然后重新启动。</translation>
    </message>
    <message>
        <source>The Vexmoor Launcher must be in the same folder as a Vexmoor game.</source>
        <translation>Vexmoor Launcher 必须与 Vexmoor 游戏位于同一文件夹中。</translation>
    </message>
    <message>
        <source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source>
        <translation>%1 安装程序位于名称包含特殊字符（例如问号）的文件夹中时无法运行。请将其移至其他文件夹（或重命名该文件夹），然后重试。</translation>
    </message>
    <message>
        <source>Unknown Tome Path Error (%1)</source>
        <translation>未知的 Tome 路径错误（%1）</translation>
    </message>
    <message>
        <source>Game is already running.</source>
        <translation>游戏已在运行。</translation>
    </message>
    <message>
        <source>Failed to update tools.</source>
        <translation>无法更新工具。</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>工具</translation>
    </message>
    <message>
        <source>An internal error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>发生内部错误，请重新启动程序。如果问题仍然存在，请联系客户支持。</translation>
    </message>
    <message>
        <source>A communication error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>发生通信错误，请重新启动程序。如果问题仍然存在，请联系客户支持。</translation>
    </message>
</context>
</TS>
