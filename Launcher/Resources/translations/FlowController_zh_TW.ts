<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>Kestrin::FlowController</name>
    <message>
        <source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?&quot;</source>
        <translation>無法從名稱包含下列任一字元的資料夾啟動 %1：*&gt;&lt;|?&quot;</translation>
    </message>
    <message>
        <source>Failed to retrieve %1 properties.</source>
        <translation>無法取得 %1 屬性。</translation>
    </message>
    <message>
        <source>%1 is already running.</source>
        <translation>%1 已在執行中。</translation>
    </message>
    <message>
        <source>%1 is not installed.  Please install it with its setup program, then start it again.</source>
        <translation>%1 尚未安裝。請使用其安裝程式進行安裝，然後重新啟動。</translation>
    </message>
    <message>
        <source>The Vexmoor Launcher must be in the same folder as a Vexmoor game.</source>
        <translation>Vexmoor Launcher 必須與 Vexmoor 遊戲位於同一個資料夾中。</translation>
    </message>
    <message>
        <source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source>
        <translation>%1 安裝程式位於名稱包含特殊字元（例如問號）的資料夾中時無法執行。請將其移至其他資料夾（或重新命名該資料夾），然後再試一次。</translation>
    </message>
    <message>
        <source>Unknown Tome Path Error (%1)</source>
        <translation>未知的 Tome 路徑錯誤（%1）</translation>
    </message>
    <message>
        <source>Game is already running.</source>
        <translation>遊戲已在執行中。</translation>
    </message>
    <message>
        <source>Failed to update tools.</source>
        <translation>無法更新工具。</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>工具</translation>
    </message>
    <message>
        <source>An internal error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>發生內部錯誤，請重新啟動程式。如果問題持續發生，請聯絡客服。</translation>
    </message>
    <message>
        <source>A communication error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>發生通訊錯誤，請重新啟動程式。如果問題持續發生，請聯絡客服。</translation>
    </message>
</context>
</TS>
