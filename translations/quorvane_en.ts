<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>GlobalHotKeys</name>
    <message>
        <source>[开始/暂停]热键有冲突</source>
        <translation>The Record hotkey is already in use.</translation>
    </message>
    <message>
        <source>[结束]热键有冲突</source>
        <translation>The Stop hotkey is already in use.</translation>
    </message>
    <message>
        <source>[开始/暂停]热键设置有冲突</source>
        <translation>That Record hotkey is already in use.</translation>
    </message>
    <message>
        <source>[结束]热键设置有冲突</source>
        <translation>That Stop hotkey is already in use.</translation>
    </message>
    <message>
        <source>开始/暂停录制</source>
        <translation>Start or pause recording</translation>
    </message>
    <message>
        <source>结束录制</source>
        <translation>Stop recording</translation>
    </message>
</context>
<context>
    <name>Recording</name>
    <message>
        <source>不录制任何声音</source>
        <translation>No sound</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>与屏幕（X 显示服务器）的连接已断开，已录下的内容已保存。</source>
        <translation>Lost the connection to the screen (the X server). What was recorded has been saved.</translation>
    </message>
    <message>
        <source>桌面已结束屏幕共享，已录下的内容已保存。</source>
        <translation>The desktop stopped sharing the screen. What was recorded has been saved.</translation>
    </message>
    <message>
        <source>摄像头已断开，已录下的内容已保存。</source>
        <translation>The camera was disconnected. What was recorded has been saved.</translation>
    </message>
    <message>
        <source>无法读取录制的画面或声音（%1），已录下的内容已保存。</source>
        <translation>Could not read the picture or sound (%1). What was recorded has been saved.</translation>
    </message>
    <message>
        <source>设置的保存目录不正确喔！</source>
        <translation>Please choose a save folder that exists.</translation>
    </message>
    <message>
        <source>缺少关键组件 SoundTrack.dll</source>
        <translation>A key component is missing: SoundTrack.dll</translation>
    </message>
    <message>
        <source>关键组件 SoundTrack.dll 被损坏</source>
        <translation>A key component is damaged: SoundTrack.dll</translation>
    </message>
    <message>
        <source>录制已意外结束：</source>
        <translation>The recording stopped unexpectedly: </translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>unknown error</translation>
    </message>
    <message>
        <source>声音中断：</source>
        <translation>Sound lost: </translation>
    </message>
    <message>
        <source>录制</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>结束</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>预览</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>磁盘空间不足，已录下的内容已保存。</source>
        <translation>The disk is full. What was recorded has been saved.</translation>
    </message>
    <message>
        <source>保存位置已不可用（文件夹被删除或磁盘被移除）。</source>
        <translation>The save folder is gone (it was deleted, or its disk removed).</translation>
    </message>
    <message>
        <source>保存位置不允许写入，已录下的内容已保存。</source>
        <translation>The save folder can&apos;t be written to. What was recorded has been saved.</translation>
    </message>
    <message>
        <source>无法写入文件（%1）。</source>
        <translation>Could not write the file (%1).</translation>
    </message>
</context>
<context>
    <name>WaylandNotes</name>
    <message>
        <source>桌面的全局快捷键服务没有注册热键，请使用界面上的按钮</source>
        <translation>The desktop&apos;s shortcut service did not set up the hotkeys. Please use the buttons in the window.</translation>
    </message>
    <message>
        <source>当前桌面不允许程序注册全局热键，请使用界面上的按钮</source>
        <translation>This desktop doesn&apos;t let programs set global hotkeys. Please use the buttons in the window.</translation>
    </message>
    <message>
        <source>热键由桌面的全局快捷键服务注册，实际按键以桌面的设置为准</source>
        <translation>The desktop&apos;s shortcut service sets up the hotkeys; the keys that work are the ones in the desktop&apos;s settings.</translation>
    </message>
    <message>
        <source>当前桌面只能共享整个屏幕，不能单独录制一个窗口；将录制整个屏幕</source>
        <translation>This desktop can share only the whole screen, not a single window, so the whole screen will be recorded.</translation>
    </message>
    <message>
        <source>当前桌面不向程序提供鼠标按键状态，录制时无法突出显示鼠标点击</source>
        <translation>This desktop doesn&apos;t tell programs about mouse buttons, so clicks can&apos;t be highlighted in recordings.</translation>
    </message>
</context>
<context>
    <name>quorvane::ui::TForm1</name>
    <message>
        <source>无法开始录制屏幕：%1</source>
        <translation>Could not start recording the screen: %1</translation>
    </message>
    <message>
        <source>水印设置</source>
        <translation>Watermark…</translation>
    </message>
    <message>
        <source>关于我们</source>
        <translation>About</translation>
    </message>
    <message>
        <source>退出程序</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>视频选项</source>
        <comment>what to record</comment>
        <translation>Capture</translation>
    </message>
    <message>
        <source>全屏</source>
        <translation>Full</translation>
    </message>
    <message>
        <source>区域</source>
        <translation>Area</translation>
    </message>
    <message>
        <source>摄像头</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>输出格式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>音频选项</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>设备选择</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>视频选项</source>
        <comment>the camera device</comment>
        <translation>Camera</translation>
    </message>
    <message>
        <source>画质设置</source>
        <translation>Quality</translation>
    </message>
    <message>
        <source>标清</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>高清</source>
        <translation>Good</translation>
    </message>
    <message>
        <source>原画</source>
        <translation>Best</translation>
    </message>
    <message>
        <source>帧率设置</source>
        <translation>Frame rate</translation>
    </message>
    <message>
        <source>热键设置</source>
        <translation>Hotkeys</translation>
    </message>
    <message>
        <source>开始/暂停</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>结束</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>保存到文件夹</source>
        <translation>Save to folder</translation>
    </message>
    <message>
        <source>更改目录</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>打开文件夹</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>录制时长:</source>
        <translation>Duration:</translation>
    </message>
    <message>
        <source>录制鼠标</source>
        <translation>Mouse</translation>
    </message>
    <message>
        <source>预览</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>录制</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>核心组件安装失败</source>
        <translation>Could not load the core components.</translation>
    </message>
    <message>
        <source>更改目录</source>
        <comment>the folder dialog&apos;s title</comment>
        <translation>Choose the save folder</translation>
    </message>
    <message>
        <source>同时录制电脑播放的声音</source>
        <translation>Also record the computer&apos;s sound</translation>
    </message>
    <message>
        <source>这台电脑不能录制电脑播放的声音</source>
        <translation>Recording the computer&apos;s sound is not offered on this system</translation>
    </message>
</context>
<context>
    <name>quorvane::ui::TForm2</name>
    <message>
        <source>录制预览</source>
        <translation>Preview</translation>
    </message>
</context>
<context>
    <name>quorvane::ui::TForm3</name>
    <message>
        <source>无法取得屏幕画面：%1</source>
        <translation>Could not take a picture of the screen: %1</translation>
    </message>
</context>
<context>
    <name>quorvane::ui::TForm4</name>
    <message>
        <source>即将开始</source>
        <translation>Ready</translation>
    </message>
</context>
<context>
    <name>quorvane::ui::TForm5</name>
    <message>
        <source>关于我们</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Quorvane能帮你声画同步录制 MP4、AVI、WMV 格式的标清、高清、原画视频，操作简单，录制游戏视频、录制会议、录制网课均能轻松解决，五大录制模式鼎力支撑，下载即用</source>
        <translation>Quorvane records your screen to MP4, AVI or WMV in standard, high or original quality, with picture and sound in sync. Games, meetings and online classes are all easy to capture, with five recording modes to choose from. Just download and go.</translation>
    </message>
    <message>
        <source>系统支持:WIN7 WIN8 WIN10     x86&amp;x64</source>
        <translation>Runs on Windows 7, 8 and 10, x86 and x64</translation>
    </message>
</context>
<context>
    <name>quorvane::ui::TForm6</name>
    <message>
        <source>水印设置</source>
        <translation>Watermark</translation>
    </message>
    <message>
        <source>系统默认水印</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>不使用水印</source>
        <translation>None</translation>
    </message>
    <message>
        <source>自定义水印</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>Choose…</translation>
    </message>
    <message>
        <source>Png水印 (*.png)</source>
        <translation>PNG images (*.png)</translation>
    </message>
</context>
<context>
    <name>quorvane::ui::TitleBar</name>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>最小化</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
</TS>
