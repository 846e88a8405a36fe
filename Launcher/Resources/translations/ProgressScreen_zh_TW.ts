<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>ProgressScreen</name>
    <message>
        <source>Installing...</source>
        <translation>正在安裝...</translation>
    </message>
    <message>
        <source>Reconfiguring game files. Please wait.</source>
        <translation>正在重新設定遊戲檔案，請稍候。</translation>
    </message>
    <message>
        <source>Are you sure you want to stop the optimization process?</source>
        <translation>確定要停止最佳化程序嗎？</translation>
    </message>
    <message>
        <source>Install complete</source>
        <translation>安裝完成</translation>
    </message>
    <message>
        <source>Canceling...</source>
        <translation>正在取消...</translation>
    </message>
    <message>
        <source>Initializing...</source>
        <translation>正在初始化...</translation>
    </message>
    <message>
        <source>Game is up to date</source>
        <translation>遊戲已是最新版本</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>略過</translation>
    </message>
    <message>
        <source>Repairing...</source>
        <translation>正在修復...</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>開始遊戲</translation>
    </message>
    <message>
        <source>Repair complete.</source>
        <translation>修復完成。</translation>
    </message>
    <message>
        <source>Launching...</source>
        <translation>正在啟動...</translation>
    </message>
    <message>
        <source>Downloading data for an upcoming patch.</source>
        <translation>正在下載即將推出的修正檔資料。</translation>
    </message>
    <message>
        <source>Recalibrating...</source>
        <translation>正在重新校準...</translation>
    </message>
    <message>
        <source>Updating %1</source>
        <translation>正在更新%1</translation>
    </message>
    <message>
        <source>Install not complete.  Are you sure you wish to cancel?</source>
        <translation>安裝尚未完成。確定要取消嗎？</translation>
    </message>
    <message>
        <source>An unknown error (%1) has occured when attempting to download data.</source>
        <translation>嘗試下載資料時發生未知錯誤（%1）。</translation>
    </message>
    <message>
        <source>The latest news will appear here once it can be reached.</source>
        <translation>一旦可以連線，最新消息將顯示在這裡。</translation>
    </message>
    <message>
        <source>SETUP</source>
        <translation>準備</translation>
    </message>
    <message>
        <source>PLAYABLE</source>
        <translation>可遊玩</translation>
    </message>
    <message>
        <source>OPTIMAL</source>
        <translation>最佳</translation>
    </message>
    <message>
        <source>UPDATING FILES</source>
        <translation>正在更新檔案</translation>
    </message>
    <message>
        <source>TOTAL DOWNLOAD REMAINING:</source>
        <translation>剩餘下載總量：</translation>
    </message>
    <message>
        <source>/s</source>
        <translation>/秒</translation>
    </message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message>
        <source>Story So Far</source>
        <translation>前情提要</translation>
    </message>
    <message>
        <source>Game Guide</source>
        <translation>遊戲指南</translation>
    </message>
    <message>
        <source>Play</source>
        <comment>allcaps</comment>
        <translation>開始遊戲</translation>
    </message>
</context>
</TS>
