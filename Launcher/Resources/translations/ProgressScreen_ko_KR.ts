<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>ProgressScreen</name>
    <message>
        <source>Installing...</source>
        <translation>설치 중...</translation>
    </message>
    <message>
        <source>Reconfiguring game files. Please wait.</source>
        <translation>게임 파일을 재구성하는 중입니다. 잠시 기다려 주십시오.</translation>
    </message>
    <message>
        <source>Are you sure you want to stop the optimization process?</source>
        <translation>최적화 과정을 중단하시겠습니까?</translation>
    </message>
    <message>
        <source>Install complete</source>
        <translation>설치 완료</translation>
    </message>
    <message>
        <source>Canceling...</source>
        <translation>취소하는 중...</translation>
    </message>
    <message>
        <source>Initializing...</source>
        <translation>초기화 중...</translation>
    </message>
    <message>
        <source>Game is up to date</source>
        <translation>게임이 최신 상태입니다</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>건너뛰기</translation>
    </message>
    <message>
        <source>Repairing...</source>
        <translation>복구 중...</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>게임 시작</translation>
    </message>
    <message>
        <source>Repair complete.</source>
        <translation>복구 완료.</translation>
    </message>
    <message>
        <source>Launching...</source>
        <translation>실행 중...</translation>
    </message>
    <message>
        <source>Downloading data for an upcoming patch.</source>
        <translation>곧 나올 패치의 데이터를 다운로드하는 중입니다.</translation>
    </message>
    <message>
        <source>Recalibrating...</source>
        <translation>재보정 중...</translation>
    </message>
    <message>
        <source>Updating %1</source>
        <translation>%1 업데이트 중</translation>
    </message>
    <message>
        <source>Install not complete.  Are you sure you wish to cancel?</source>
        <translation>설치가 완료되지 않았습니다.  취소하시겠습니까?</translation>
    </message>
    <message>
        <source>An unknown error (%1) has occured when attempting to download data.</source>
        <translation>데이터를 다운로드하는 중에 알 수 없는 오류(%1)가 발생했습니다.</translation>
    </message>
    <message>
        <source>The latest news will appear here once it can be reached.</source>
        <translation>최신 소식은 연결되는 대로 여기에 표시됩니다.</translation>
    </message>
    <message>
        <source>SETUP</source>
        <translation>설정</translation>
    </message>
    <message>
        <source>PLAYABLE</source>
        <translation>플레이 가능</translation>
    </message>
    <message>
        <source>OPTIMAL</source>
        <translation>최적</translation>
    </message>
    <message>
        <source>UPDATING FILES</source>
        <translation>파일 업데이트 중</translation>
    </message>
    <message>
        <source>TOTAL DOWNLOAD REMAINING:</source>
        <translation>남은 다운로드:</translation>
    </message>
    <message>
        <source>/s</source>
        <translation>/초</translation>
    </message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message>
        <source>Story So Far</source>
        <translation>지금까지의 이야기</translation>
    </message>
    <message>
        <source>Game Guide</source>
        <translation>게임 가이드</translation>
    </message>
    <message>
        <source>Play</source>
        <comment>allcaps</comment>
        <translation>게임 시작</translation>
    </message>
</context>
</TS>
