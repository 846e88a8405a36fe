<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Options</source>
        <translation>옵션</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>정보</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>도움말</translation>
    </message>
    <message>
        <source>Game Preferences</source>
        <translation>게임 설정</translation>
    </message>
    <message>
        <source>Reset Game Preferences</source>
        <translation>게임 설정 초기화</translation>
    </message>
    <message>
        <source>Downloader Preferences</source>
        <translation>다운로드 설정</translation>
    </message>
    <message>
        <source>Parental Controls</source>
        <translation>자녀 보호</translation>
    </message>
    <message>
        <source>Download Public Test</source>
        <translation>공개 테스트 다운로드</translation>
    </message>
    <message>
        <source>Play Public Test</source>
        <translation>공개 테스트 플레이</translation>
    </message>
    <message>
        <source>Language Preferences</source>
        <translation>언어 설정</translation>
    </message>
    <message>
        <source>Connection Information</source>
        <translation>연결 정보</translation>
    </message>
    <message>
        <source>Community Website</source>
        <translation>커뮤니티 웹사이트</translation>
    </message>
    <message>
        <source>Forums</source>
        <translation>포럼</translation>
    </message>
    <message>
        <source>Technical Support</source>
        <translation>기술 지원</translation>
    </message>
    <message>
        <source>Repair Tool</source>
        <translation>복구 도구</translation>
    </message>
    <message>
        <source>%1 will be closed to run this repair tool.  Do you want to continue?</source>
        <translation>복구 도구를 실행하려면 %1을(를) 닫아야 합니다.  계속하시겠습니까?</translation>
    </message>
    <message>
        <source>The %1 launcher is already running. Please close it before running the %2 launcher.</source>
        <translation>%1 런처가 이미 실행 중입니다. %2 런처를 실행하기 전에 먼저 닫으십시오.</translation>
    </message>
    <message>
        <source>Your installation of %1 must be optimized before you can play. This process takes 15-60 minutes and should not be canceled once it begins. Do you wish to proceed?</source>
        <translation>플레이하려면 먼저 %1 설치를 최적화해야 합니다. 이 작업은 15~60분 정도 걸리며, 일단 시작한 후에는 취소하지 마십시오. 계속하시겠습니까?</translation>
    </message>
    <message>
        <source>Begin</source>
        <translation>시작</translation>
    </message>
    <message>
        <source>Close Launcher</source>
        <translation>런처 닫기</translation>
    </message>
    <message>
        <source>Please run the game launcher from your game directory.</source>
        <translation>게임 폴더에서 게임 런처를 실행하십시오.</translation>
    </message>
    <message>
        <source>Product code (%1) not recognized.</source>
        <translation>제품 코드(%1)를 인식할 수 없습니다.</translation>
    </message>
</context>
</TS>
