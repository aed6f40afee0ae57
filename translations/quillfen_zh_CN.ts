<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AccessLog</name>
    <message>
        <source>cannot open the access log %1: %2</source>
        <translation>无法打开访问日志 %1：%2</translation>
    </message>
</context>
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
        <source>%1 given more than once</source>
        <translation>%1 只能给出一次</translation>
    </message>
    <message>
        <source>%1 needs a value; see --help</source>
        <translation>%1 需要一个值；见 --help</translation>
    </message>
    <message>
        <source>-%1 needs a value</source>
        <translation>-%1 需要一个值</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;; did you mean %2?</source>
        <translation>未知选项“%1”；你要用的是不是 %2？</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;: ours start with -- (see --help), Qt&apos;s own are listed by --help-all</source>
        <translation>未知选项“%1”：本程序的选项以 -- 开头（见 --help），Qt 自己的选项由 --help-all 列出</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not valid UTF-8, so it cannot be used exactly as a name or a text; rename the file or write to standard output</source>
        <translation>“%1”不是有效的 UTF-8，无法原样用作名称或文字；请重命名文件，或写到标准输出</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;; see --help</source>
        <translation>多余的参数“%1”；见 --help</translation>
    </message>
    <message>
        <source>%1 needs --output &lt;file&gt;</source>
        <translation>%1 需要 --output &lt;文件&gt;</translation>
    </message>
    <message>
        <source>%1 is for the window; it does nothing with --output</source>
        <translation>%1 只用于窗口，与 --output 一起不起作用</translation>
    </message>
    <message>
        <source>unknown engine &apos;%1&apos;: use baidu or google</source>
        <translation>未知的搜索引擎“%1”：请用 baidu 或 google</translation>
    </message>
    <message>
        <source>unknown style &apos;%1&apos;: use did-you-mean or no-results</source>
        <translation>未知的样式“%1”：请用 did-you-mean 或 no-results</translation>
    </message>
    <message>
        <source>%1 is %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>--scale takes %1, not &apos;%2&apos;</source>
        <translation>--scale 应为 %1，而不是“%2”</translation>
    </message>
    <message>
        <source>unknown format &apos;%1&apos;: use png, jpg, bmp, webp or gif</source>
        <translation>未知的格式“%1”：请用 png、jpg、bmp、webp 或 gif</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is named as %2 but --format asks for %3; rename the file or leave out --format</source>
        <translation>“%1”的名称表明它是 %2，但 --format 要求 %3；请重命名文件，或去掉 --format</translation>
    </message>
    <message>
        <source>cannot tell the format of &apos;%1&apos;: name it .png, .jpg, .jpeg, .bmp, .webp or .gif, or use --format png, jpg, bmp, webp or gif</source>
        <translation>无法判断“%1”的格式：请以 .png、.jpg、.jpeg、.bmp、.webp 或 .gif 结尾命名，或使用 --format png、jpg、bmp、webp 或 gif</translation>
    </message>
    <message>
        <source>--animate needs webp or gif; %1 holds one still picture</source>
        <translation>--animate 需要 webp 或 gif；%1 只能保存一张静止的图片</translation>
    </message>
    <message>
        <source>--quality is for JPEG; this picture is written as %1</source>
        <translation>--quality 只用于 JPEG；这张图片将写成 %1</translation>
    </message>
    <message>
        <source>--quality takes a whole number from 1 to 100, not &apos;%1&apos;</source>
        <translation>--quality 应为 1 到 100 之间的整数，而不是“%1”</translation>
    </message>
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
    <name>PictureValues</name>
    <message>
        <source>a whole number from 1 to 4</source>
        <translation>1 到 4 之间的整数</translation>
    </message>
    <message>
        <source>longer than 32767 characters</source>
        <translation>超过了 32767 个字符</translation>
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
    <name>QCommandLineParser</name>
    <message>
        <source>Unknown option &apos;%1&apos;.</source>
        <translation>未知选项“%1”。</translation>
    </message>
    <message>
        <source>Unknown options: %1.</source>
        <translation>未知选项：%1。</translation>
    </message>
    <message>
        <source>Missing value after &apos;%1&apos;.</source>
        <translation>“%1”后面缺少值。</translation>
    </message>
    <message>
        <source>Unexpected value after &apos;%1&apos;.</source>
        <translation>“%1”后面不应有值。</translation>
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
<context>
    <name>ServeOptions</name>
    <message>
        <source>unexpected argument &apos;%1&apos;; see --help</source>
        <translation>多余的参数“%1”；见 --help</translation>
    </message>
    <message>
        <source>bad --listen &apos;%1&apos;: give an IP address and a port, like 127.0.0.1:8080</source>
        <translation>--listen 的值“%1”无效：请给出 IP 地址和端口，如 127.0.0.1:8080</translation>
    </message>
    <message>
        <source>--workers takes a whole number from 1 to 256</source>
        <translation>--workers 应为 1 到 256 之间的整数</translation>
    </message>
    <message>
        <source>--queue takes a whole number from 0 to 1000000</source>
        <translation>--queue 应为 0 到 1000000 之间的整数</translation>
    </message>
    <message>
        <source>--cache-mb takes a whole number of MiB</source>
        <translation>--cache-mb 应为整数，单位 MiB</translation>
    </message>
    <message>
        <source>--max-pending-mb takes a whole number of MiB, at least 1</source>
        <translation>--max-pending-mb 应为不小于 1 的整数，单位 MiB</translation>
    </message>
    <message>
        <source>--access-log takes stderr, off or a file&apos;s path</source>
        <translation>--access-log 应为 stderr、off 或文件路径</translation>
    </message>
    <message>
        <source>the timeouts take a whole number of seconds</source>
        <translation>超时时间应为整数秒</translation>
    </message>
    <message>
        <source>bad --public-url &apos;%1&apos;: give http:// or https://, a host and at most a path, like https://example.org</source>
        <translation>--public-url 的值“%1”无效：请给出 http:// 或 https://、主机名，至多再加一个路径，如 https://example.org</translation>
    </message>
</context>
<context>
    <name>Server</name>
    <message>
        <source>cannot listen on %1: %2: %3</source>
        <translation>无法在 %1 上监听：%2：%3</translation>
    </message>
    <message>
        <source>bad address</source>
        <translation>地址无效</translation>
    </message>
</context>
</TS>
