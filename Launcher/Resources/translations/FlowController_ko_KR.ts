<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>Kestrin::FlowController</name>
    <message>
        <source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?&quot;</source>
        <translation>%1은(는) 다음 문자 중 하나가 포함된 폴더에서 실행할 수 없습니다: *&gt;&lt;|?&quot;</translation>
    </message>
    <message>
        <source>Failed to retrieve %1 properties.</source>
        <translation>%1 속성을 가져오지 못했습니다.</translation>
    </message>
    <message>
        <source>%1 is already running.</source>
        <translation>%1이(가) 이미 실행 중입니다.</translation>
    </message>
    <message>
        <source>%1 is not installed.  Please install it with its setup program, then start it again.</source>
        <translation>%1이(가) 설치되어 있지 않습니다.  설치 프로그램으로 설치한 다음 다시 시작하십시오.</translation>
    </message>
    <message>
        <source>The Vexmoor Launcher must be in the same folder as a Vexmoor game.</source>
        <translation>Vexmoor Launcher는 Vexmoor 게임과 같은 폴더에 있어야 합니다.</translation>
    </message>
    <message>
        <source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source>
        <translation>%1 설치 프로그램은 이름에 특수 문자(예: 물음표)가 포함된 폴더에서는 실행할 수 없습니다. 다른 폴더로 옮기거나 폴더 이름을 바꾼 다음 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Unknown Tome Path Error (%1)</source>
        <translation>알 수 없는 Tome 경로 오류(%1)</translation>
    </message>
    <message>
        <source>Game is already running.</source>
        <translation>게임이 이미 실행 중입니다.</translation>
    </message>
    <message>
        <source>Failed to update tools.</source>
        <translation>도구를 업데이트하지 못했습니다.</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>도구</translation>
    </message>
    <message>
        <source>An internal error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>내부 오류가 발생했습니다. 프로그램을 다시 시작하십시오.  문제가 계속되면 고객지원에 문의하십시오.</translation>
    </message>
    <message>
        <source>A communication error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>통신 오류가 발생했습니다. 프로그램을 다시 시작하십시오.  문제가 계속되면 고객지원에 문의하십시오.</translation>
    </message>
</context>
</TS>
