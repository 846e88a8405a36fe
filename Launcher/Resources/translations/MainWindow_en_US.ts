<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Options</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Game Preferences</source>
        <translation>Game Preferences</translation>
    </message>
    <message>
        <source>Reset Game Preferences</source>
        <translation>Reset Game Preferences</translation>
    </message>
    <message>
        <source>Downloader Preferences</source>
        <translation>Downloader Preferences</translation>
    </message>
    <message>
        <source>Parental Controls</source>
        <translation>Parental Controls</translation>
    </message>
    <message>
        <source>Download Public Test</source>
        <translation>Download Public Test</translation>
    </message>
    <message>
        <source>Play Public Test</source>
        <translation>Play Public Test</translation>
    </message>
    <message>
        <source>Language Preferences</source>
        <translation>Language Preferences</translation>
    </message>
    <message>
        <source>Connection Information</source>
        <translation>Connection Information</translation>
    </message>
    <message>
        <source>Community Website</source>
        <translation>Community Website</translation>
    </message>
    <message>
        <source>Forums</source>
        <translation>Forums</translation>
    </message>
    <message>
        <source>Technical Support</source>
        <translation>Technical Support</translation>
    </message>
    <message>
        <source>Repair Tool</source>
        <translation>Repair Tool</translation>
    </message>
    <message>
        <source>%1 will be closed to run this repair tool.  Do you want to continue?</source>
        <translation>%1 will be closed to run this repair tool.  Do you want to continue?</translation>
    </message>
    <message>
        <source>The %1 launcher is already running. Please close it before running the %2 launcher.</source>
        <translation>The %1 launcher is already running. Please close it before running the %2 launcher.</translation>
    </message>
    <message>
        <source>Your installation of %1 must be optimized before you can play. This process takes 15-60 minutes and should not be canceled once it begins. Do you wish to proceed?</source>
        <translation>Your installation of %1 must be optimized before you can play. This process takes 15-60 minutes and should not be canceled once it begins. Do you wish to proceed?</translation>
    </message>
    <message>
        <source>Begin</source>
        <translation>Begin</translation>
    </message>
    <message>
        <source>Close Launcher</source>
        <translation>Close Launcher</translation>
    </message>
    <message>
        <source>Please run the game launcher from your game directory.</source>
        <translation>Please run the game launcher from your game directory.</translation>
    </message>
    <message>
        <source>Product code (%1) not recognized.</source>
        <translation>Product code (%1) not recognized.</translation>
    </message>
</context>
</TS>
