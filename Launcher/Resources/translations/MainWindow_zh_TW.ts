<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Options</source>
        <translation>選項</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>資訊</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>說明</translation>
    </message>
    <message>
        <source>Game Preferences</source>
        <translation>遊戲設定</translation>
    </message>
    <message>
        <source>Reset Game Preferences</source>
        <translation>重設遊戲設定</translation>
    </message>
    <message>
        <source>Downloader Preferences</source>
        <translation>下載設定</translation>
    </message>
    <message>
        <source>Parental Controls</source>
        <translation>家長監護</translation>
    </message>
    <message>
        <source>Download Public Test</source>
        <translation>下載公開測試</translation>
    </message>
    <message>
        <source>Play Public Test</source>
        <translation>進入公開測試</translation>
    </message>
    <message>
        <source>Language Preferences</source>
        <translation>語言設定</translation>
    </message>
    <message>
        <source>Connection Information</source>
        <translation>連線資訊</translation>
    </message>
    <message>
        <source>Community Website</source>
        <translation>社群網站</translation>
    </message>
    <message>
        <source>Forums</source>
        <translation>論壇</translation>
    </message>
    <message>
        <source>Technical Support</source>
        <translation>技術支援</translation>
    </message>
    <message>
        <source>Repair Tool</source>
        <translation>修復工具</translation>
    </message>
    <message>
        <source>%1 will be closed to run this repair tool.  Do you want to continue?</source>
        <translation>執行修復工具需要關閉%1。  是否繼續？</translation>
    </message>
    <message>
        <source>The %1 launcher is already running. Please close it before running the %2 launcher.</source>
        <translation>%1 啟動器已在執行中。請先將其關閉，再執行 %2 啟動器。</translation>
    </message>
    <message>
        <source>Your installation of %1 must be optimized before you can play. This process takes 15-60 minutes and should not be canceled once it begins. Do you wish to proceed?</source>
        <translation>必須先最佳化 %1 的安裝，才能開始遊戲。此程序需要 15-60 分鐘，開始後請勿取消。是否繼續？</translation>
    </message>
    <message>
        <source>Begin</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>Close Launcher</source>
        <translation>關閉啟動器</translation>
    </message>
    <message>
        <source>Please run the game launcher from your game directory.</source>
        <translation>請從遊戲目錄執行遊戲啟動器。</translation>
    </message>
    <message>
        <source>Product code (%1) not recognized.</source>
        <translation>無法識別產品代碼 (%1)。</translation>
    </message>
</context>
</TS>
