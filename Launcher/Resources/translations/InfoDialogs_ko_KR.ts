<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>ConnectionInfoDialog</name>
    <message>
        <source>Couldn't get download connection information.</source>
        <translation>다운로드 연결 정보를 가져올 수 없습니다.</translation>
    </message>
    <message>
        <source>There is no download in progress.</source>
        <translation>진행 중인 다운로드가 없습니다.</translation>
    </message>
    <message>
        <source>Completed: %1 of %2 (%3%)</source>
        <translation>완료: %2 중 %1 (%3%)</translation>
    </message>
    <message>
        <source>Downloaded: %1</source>
        <translation>다운로드: %1</translation>
    </message>
    <message>
        <source>Download Rate: %1/s</source>
        <translation>다운로드 속도: %1/s</translation>
    </message>
    <message>
        <source>Local Address: %1</source>
        <translation>로컬 주소: %1</translation>
    </message>
    <message>
        <source>Public Address: %1</source>
        <translation>공인 주소: %1</translation>
    </message>
    <message>
        <source>P2P Downloaded: %1</source>
        <translation>P2P 다운로드: %1</translation>
    </message>
    <message>
        <source>P2P Download Rate: %1/s</source>
        <translation>P2P 다운로드 속도: %1/s</translation>
    </message>
    <message>
        <source>Direct Downloaded: %1</source>
        <translation>직접 다운로드: %1</translation>
    </message>
    <message>
        <source>Direct Download Rate: %1/s</source>
        <translation>직접 다운로드 속도: %1/s</translation>
    </message>
    <message>
        <source>Uploaded: %1</source>
        <translation>업로드: %1</translation>
    </message>
    <message>
        <source>Upload Rate: %1/s</source>
        <translation>업로드 속도: %1/s</translation>
    </message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message>
        <source>Connection Information</source>
        <translation>연결 정보</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>확인</translation>
    </message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message>
        <source>Downloader Preferences</source>
        <translation>다운로더 설정</translation>
    </message>
    <message>
        <source>Enable peer-to-peer transfer</source>
        <translation>P2P 전송 사용</translation>
    </message>
    <message>
        <source>Enable quick play regardless of network speed</source>
        <translation>네트워크 속도와 관계없이 빠른 플레이</translation>
    </message>
    <message>
        <source>Download in the background while playing</source>
        <translation>게임 중 백그라운드 다운로드</translation>
    </message>
    <message>
        <source>Download in the background after quitting</source>
        <translation>종료 후 백그라운드 다운로드</translation>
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
    <name>LanguageSelectionDialog</name>
    <message>
        <source>Please choose at least one language.</source>
        <translation>언어를 하나 이상 선택하세요.</translation>
    </message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message>
        <source>Install Language(s)</source>
        <translation>설치 언어</translation>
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
</TS>
