<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>GamePreferenceDialogClass</name>
    <message>
        <source>Game Preferences</source>
        <translation>게임 설정</translation>
    </message>
    <message>
        <source>Display Mode:</source>
        <translation>화면 모드:</translation>
    </message>
    <message>
        <source>Windowed</source>
        <translation>창 모드</translation>
    </message>
    <message>
        <source>Windowed (Fullscreen)</source>
        <translation>창 모드(전체 화면)</translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation>전체 화면</translation>
    </message>
    <message>
        <source>Sound Hardware Acceleration</source>
        <translation>사운드 하드웨어 가속</translation>
    </message>
    <message>
        <source>Graphics Interface:</source>
        <translation>그래픽 인터페이스:</translation>
    </message>
    <message>
        <source>Launch the 32-bit Client</source>
        <translation>32비트 클라이언트 실행</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>언어:</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <comment>allcaps</comment>
        <translation>기본값</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>확인</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>취소</translation>
    </message>
</context>
<context>
    <name>LanguagePreferencesDialogClass</name>
    <message>
        <source>Text Language:</source>
        <translation>텍스트 언어:</translation>
    </message>
    <message>
        <source>Speech Language:</source>
        <translation>음성 언어:</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>지역:</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>확인</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>취소</translation>
    </message>
</context>
<context>
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Are you sure you want to reset all game preferences?</source>
        <translation>모든 게임 설정을 초기화하시겠습니까?</translation>
    </message>
</context>
</TS>
