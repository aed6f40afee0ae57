<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Accessibility</name>
    <message>
        <source>%1 — no results for: %2</source>
        <translation>%1 — 没有找到你搜索的：%2</translation>
    </message>
    <message>
        <source>%1 — did you mean: %2 (search word: %3)</source>
        <translation>%1 — 你要找的是不是：%2（搜索词：%3）</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>out of memory</source>
        <translation>内存不足</translation>
    </message>
</context>
<context>
    <name>FileWriter</name>
    <message>
        <source>cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>to standard output</source>
        <translation>标准输出</translation>
    </message>
    <message>
        <source>no file name</source>
        <translation>没有文件名</translation>
    </message>
    <message>
        <source>the name cannot be represented exactly in the file system's encoding</source>
        <translation>此名称无法在文件系统的编码中准确表示</translation>
    </message>
    <message>
        <source>standard output is a terminal; redirect it or use --output FILE</source>
        <translation>标准输出是终端；请重定向它，或使用 --output 文件</translation>
    </message>
    <message>
        <source>file too large</source>
        <translation>文件过大</translation>
    </message>
    <message>
        <source>no space left on the device</source>
        <translation>设备上没有剩余空间</translation>
    </message>
    <message>
        <source>disk quota exceeded</source>
        <translation>超出磁盘配额</translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>权限不足</translation>
    </message>
    <message>
        <source>read-only file system</source>
        <translation>只读文件系统</translation>
    </message>
    <message>
        <source>no such folder</source>
        <translation>文件夹不存在</translation>
    </message>
    <message>
        <source>not a regular file (a folder)</source>
        <translation>不是普通文件（是文件夹）</translation>
    </message>
    <message>
        <source>not a regular file (a socket)</source>
        <translation>不是普通文件（是套接字）</translation>
    </message>
    <message>
        <source>not a regular file (a block device)</source>
        <translation>不是普通文件（是块设备）</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>不是普通文件</translation>
    </message>
    <message>
        <source>file name too long</source>
        <translation>文件名过长</translation>
    </message>
    <message>
        <source>the reading end was closed</source>
        <translation>读取端已关闭</translation>
    </message>
    <message>
        <source>permission denied: the file is not writable</source>
        <translation>权限不足，此文件不可写</translation>
    </message>
    <message>
        <source>permission denied: the folder is not writable</source>
        <translation>权限不足，此文件夹不可写</translation>
    </message>
    <message>
        <source>permission denied: in this folder only the file's owner may replace it</source>
        <translation>权限不足，在此文件夹中只有文件的所有者才能替换它</translation>
    </message>
    <message>
        <source>the file was replaced by something else while it was written</source>
        <translation>文件在写入期间被其他内容替换</translation>
    </message>
    <message>
        <source>the name is a link to nothing</source>
        <translation>此名称是指向不存在目标的链接</translation>
    </message>
    <message>
        <source>nothing reads from the FIFO</source>
        <translation>没有程序在读取此 FIFO</translation>
    </message>
    <message>
        <source>stopped before every byte was taken</source>
        <translation>在所有字节被取走之前已停止</translation>
    </message>
    <message>
        <source>a terminal; the picture&apos;s bytes would only garble the screen</source>
        <translation>这是终端；图片的字节只会弄乱屏幕</translation>
    </message>
    <message>
        <source>the previous save still waits for its reader</source>
        <translation>上一次保存仍在等待读取方</translation>
    </message>
</context>
<context>
    <name>FontCheck</name>
    <message>
        <source>warning: the picture's fonts are missing (Liberation Sans for "Arial"); its text is drawn with whatever fonts there are</source>
        <translation>警告：缺少图片所用的字体（代替“Arial”的 Liberation Sans）；图片中的文字将使用现有的字体绘制</translation>
    </message>
    <message>
        <source>warning: the picture's fonts are missing (a Simplified Chinese face); its text is drawn with whatever fonts there are</source>
        <translation>警告：缺少图片所用的字体（简体中文字体）；图片中的文字将使用现有的字体绘制</translation>
    </message>
    <message>
        <source>warning: the picture's fonts are missing (Liberation Sans for "Arial", a Simplified Chinese face); its text is drawn with whatever fonts there are</source>
        <translation>警告：缺少图片所用的字体（代替“Arial”的 Liberation Sans、简体中文字体）；图片中的文字将使用现有的字体绘制</translation>
    </message>
    <message>
        <source>warning: the font configuration does not list the picture's fonts; they were loaded from their files</source>
        <translation>警告：字体配置中没有列出图片所用的字体；已从字体文件直接载入</translation>
    </message>
</context>
<context>
    <name>PictureSharing</name>
    <message>
        <source>Picture</source>
        <translation>图片</translation>
    </message>
    <message>
        <source>Copy picture</source>
        <translation>复制图片</translation>
    </message>
    <message>
        <source>Save as PNG picture…</source>
        <translation>另存为PNG图片…</translation>
    </message>
    <message>
        <source>Save as animation…</source>
        <translation>另存为动画…</translation>
    </message>
</context>
<context>
    <name>QFileDialog</name>
    <message>
        <source>%1
Directory not found.
Please verify the correct directory name was given.</source>
        <translation>%1
目录未找到。
请检查指定的目录名是否正确。</translation>
    </message>
</context>
<context>
    <name>SaveConfirmation</name>
    <message>
        <source>Waiting for a reader to take the picture…</source>
        <translation>正在等待读取方取走图片……</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
</context>
<context>
    <name>SaveDialog</name>
    <message>
        <source>%1
This name cannot be passed on exactly to the file system. Please choose another name.</source>
        <translation>%1
此名称无法原样交给文件系统。请另选一个名称。</translation>
    </message>
    <message>
        <source>Save as PNG picture</source>
        <translation>另存为PNG图片</translation>
    </message>
    <message>
        <source>PNG picture (*.png)</source>
        <translation>PNG图片（*.png）</translation>
    </message>
    <message>
        <source>Save as animation</source>
        <translation>另存为动画</translation>
    </message>
    <message>
        <source>GIF animation (*.gif)</source>
        <translation>GIF动画（*.gif）</translation>
    </message>
    <message>
        <source>WebP animation (*.webp)</source>
        <translation>WebP动画（*.webp）</translation>
    </message>
    <message>
        <source>%1
Please name the file as one of the offered types: %2.</source>
        <translation>%1
请按所列的文件类型之一命名文件：%2。</translation>
    </message>
</context>
</TS>
