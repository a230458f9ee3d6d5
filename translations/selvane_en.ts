<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>TDataEncForm</name>
    <message>
        <source>素材加密</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>请输入密码：</source>
        <translation>Enter the password:</translation>
    </message>
    <message>
        <source>显示密码</source>
        <translation>Show password</translation>
    </message>
</context>
<context>
    <name>TFMain</name>
    <message>
        <source>序号:%1 宽:%2 高:%3 偏移坐标:%4,%5</source>
        <translation>No.:%1 W:%2 H:%3 Offset:%4,%5</translation>
    </message>
    <message>
        <source>所有图片库</source>
        <translation>All libraries</translation>
    </message>
    <message>
        <source>目录文件</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>显示辅助线</source>
        <translation>Show guides</translation>
    </message>
    <message>
        <source>显示偏移</source>
        <translation>Show offset</translation>
    </message>
    <message>
        <source>播放动画</source>
        <translation>Animation</translation>
    </message>
    <message>
        <source>开始图片：</source>
        <translation>First image:</translation>
    </message>
    <message>
        <source>帧数：</source>
        <translation>Frames:</translation>
    </message>
    <message>
        <source>播放速度：</source>
        <translation>Delay (ms):</translation>
    </message>
    <message>
        <source>循环播放</source>
        <translation>Loop</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>导出动画...</source>
        <translation>Export animation...</translation>
    </message>
    <message>
        <source>批量建pak文件（客户端目录）</source>
        <translation>Build .pak files (client folder)</translation>
    </message>
    <message>
        <source>建文件</source>
        <translation>Build</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>System default</translation>
    </message>
    <message>
        <source>语言将在下次启动时生效 ！！！</source>
        <translation>The language changes the next time Selvane starts.</translation>
    </message>
    <message>
        <source>功能设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>最近打开的文件</source>
        <translation>Recent files</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>透明显示</source>
        <translation>Transparent</translation>
    </message>
    <message>
        <source>可以从外面拖拽图片进行导入(支持多张)</source>
        <translation>Drop pictures here to import them (several at once)</translation>
    </message>
    <message>
        <source>空图片代替(当前图片)</source>
        <translation>Replace with empty image (current image)</translation>
    </message>
    <message>
        <source>缩略图大小</source>
        <translation>Thumbnail size</translation>
    </message>
    <message>
        <source>小</source>
        <translation>Small</translation>
    </message>
    <message>
        <source>中</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>大</source>
        <translation>Large</translation>
    </message>
    <message>
        <source>特大</source>
        <translation>Extra large</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>点击可复制文件名</source>
        <translation>Click to copy the file name</translation>
    </message>
    <message>
        <source>密码错误，请重新输入密码：</source>
        <translation>Wrong password. Enter the password again:</translation>
    </message>
    <message>
        <source>当前文件已加密，请输入密码：</source>
        <translation>This file is protected. Enter the password:</translation>
    </message>
    <message>
        <source> [只读]</source>
        <translation> [read-only]</translation>
    </message>
    <message>
        <source>未打开图片库</source>
        <translation>no library open</translation>
    </message>
    <message>
        <source>此图片库只读</source>
        <translation>this library is read-only</translation>
    </message>
    <message>
        <source>此类图片库不能优化</source>
        <translation>this kind of library cannot be optimized</translation>
    </message>
    <message>
        <source>图片序号：%1</source>
        <translation>Image %1</translation>
    </message>
    <message>
        <source>序号:%1 图片已损坏</source>
        <translation>No.:%1 image damaged</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>新建</source>
        <translation>New</translation>
    </message>
    <message>
        <source>另存为</source>
        <translation>Save As</translation>
    </message>
    <message>
        <source>密码管理</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>数据转换</source>
        <translation>Convert</translation>
    </message>
    <message>
        <source>导入</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>批量导入</source>
        <translation>Import All</translation>
    </message>
    <message>
        <source>批量导出</source>
        <translation>Export All</translation>
    </message>
    <message>
        <source>坐标</source>
        <translation>Offsets</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>优化</source>
        <translation>Optimize</translation>
    </message>
    <message>
        <source>全部优化</source>
        <translation>Optimize All</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>传奇图片资源文件 (*%1)</source>
        <translation>Image libraries (*%1)</translation>
    </message>
    <message>
        <source>请输入密码：</source>
        <translation>Enter the password:</translation>
    </message>
    <message>
        <source>文件“%1”已存在，要用新建的空文件替换它吗？</source>
        <translation>The file &quot;%1&quot; already exists. Replace it with the new empty file?</translation>
    </message>
    <message>
        <source>压缩图片库 (*.wzl)</source>
        <translation>Compressed library (*.wzl)</translation>
    </message>
    <message>
        <source>Data 素材包 (*.Data)</source>
        <translation>Data package (*.Data)</translation>
    </message>
    <message>
        <source>pak 素材包 (*.pak)</source>
        <translation>pak package (*.pak)</translation>
    </message>
    <message>
        <source>不能另存为正在打开的图片库 ！！！</source>
        <translation>Cannot save over the library that is open.</translation>
    </message>
    <message>
        <source>请输入新文件的密码（不填则不加密）：</source>
        <translation>Password of the new file (leave empty for none):</translation>
    </message>
    <message>
        <source>密码不能超过 16 个字节，且只能用图片库能保存的字符，没有另存 ！！！</source>
        <translation>The password must be at most 16 bytes of characters a library can store. Nothing was saved.</translation>
    </message>
    <message>
        <source>另存失败 ！！！</source>
        <translation>Save failed.</translation>
    </message>
    <message>
        <source>客户端目录不存在 ！！！</source>
        <translation>The client folder does not exist.</translation>
    </message>
    <message>
        <source>没有找到图片库</source>
        <translation>No libraries found</translation>
    </message>
    <message>
        <source>[%1/%2] 成功：%3 → %4</source>
        <translation>[%1/%2] Done: %3 → %4</translation>
    </message>
    <message>
        <source>[%1/%2] 失败：%3（%4）</source>
        <translation>[%1/%2] Failed: %3 (%4)</translation>
    </message>
    <message>
        <source>完成：%1 个成功，%2 个失败</source>
        <translation>Finished: %1 done, %2 failed</translation>
    </message>
    <message>
        <source>此类图片库没有密码 ！！！</source>
        <translation>This kind of library has no password.</translation>
    </message>
    <message>
        <source>请输入新密码（不填则取消密码）：</source>
        <translation>New password (leave empty to remove the password):</translation>
    </message>
    <message>
        <source>请再次输入新密码：</source>
        <translation>Enter the new password again:</translation>
    </message>
    <message>
        <source>两次输入的密码不一致，密码没有修改 ！！！</source>
        <translation>The passwords do not match. The password was not changed.</translation>
    </message>
    <message>
        <source>密码中有图片库不能保存的字符，密码没有修改 ！！！</source>
        <translation>The password has characters a library cannot store. The password was not changed.</translation>
    </message>
    <message>
        <source>密码不能超过 16 个字节（一个汉字占 2 个字节），密码没有修改 ！！！</source>
        <translation>The password must be at most 16 bytes (a Chinese character takes 2). The password was not changed.</translation>
    </message>
    <message>
        <source>密码已取消 ！！！</source>
        <translation>Password removed.</translation>
    </message>
    <message>
        <source>密码修改成功 ！！！</source>
        <translation>Password changed.</translation>
    </message>
    <message>
        <source>用空图片代替第 %1 张图片吗？</source>
        <translation>Replace image %1 with an empty image?</translation>
    </message>
    <message>
        <source>无法读取图片文件（已损坏、不完整或不是图片），没有导入 ！！！</source>
        <translation>Cannot read the picture file (damaged, incomplete or not a picture). Nothing was imported.</translation>
    </message>
    <message>
        <source>PNG 文件 (*.PNG)</source>
        <translation>PNG files (*.PNG)</translation>
    </message>
    <message>
        <source>保存为PNG 图片文件</source>
        <translation>Save as PNG picture</translation>
    </message>
    <message>
        <source>BMP 文件 (*.BMP)</source>
        <translation>BMP files (*.BMP)</translation>
    </message>
    <message>
        <source>保存为BMP 图片文件</source>
        <translation>Save as BMP picture</translation>
    </message>
    <message>
        <source>优化会裁去图片四周的空白，并把位图图片减少到 256 色（主调色板），无法还原。是否继续？</source>
        <translation>Optimizing trims the empty margins of the images and reduces bitmap pictures to 256 colours (the main palette). This cannot be undone. Continue?</translation>
    </message>
    <message numerus="yes">
        <source>另存成功，%n 张图片 ！！！
%1</source>
        <translation>
            <numerusform>Saved %n image.
%1</numerusform>
            <numerusform>Saved %n images.
%1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>pak 目录中已有 %n 个同名文件，要替换它们吗？</source>
        <translation>
            <numerusform>The pak folder already has %n file of the same name. Replace it?</numerusform>
            <numerusform>The pak folder already has %n files of the same names. Replace them?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>以下 %n 个文件无法读取（已损坏、不完整或不是图片），没有导入：</source>
        <translation>
            <numerusform>This file could not be read (damaged, incomplete or not a picture) and was not imported:</numerusform>
            <numerusform>These %n files could not be read (damaged, incomplete or not pictures) and were not imported:</numerusform>
        </translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>重做</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>图片库已被其他程序修改，撤销记录已清空 ！！！</source>
        <translation>The library was changed by another program; the undo history was cleared.</translation>
    </message>
    <message>
        <source>撤销（没有可撤销的操作）</source>
        <translation>Undo (nothing to undo)</translation>
    </message>
    <message>
        <source>重做（没有可重做的操作）</source>
        <translation>Redo (nothing to redo)</translation>
    </message>
    <message>
        <source>取消密码</source>
        <translation>Remove password</translation>
    </message>
    <message>
        <source>修改密码</source>
        <translation>Change password</translation>
    </message>
    <message>
        <source>空图片代替 %1</source>
        <translation>Blank %1</translation>
    </message>
    <message>
        <source>导入 %1</source>
        <translation>Import %1</translation>
    </message>
    <message>
        <source>拖入 %1 张图片</source>
        <translation>Drop of %1 images</translation>
    </message>
    <message>
        <source>优化 %1</source>
        <translation>Optimize %1</translation>
    </message>
    <message>
        <source>优化 全部</source>
        <translation>Optimize all</translation>
    </message>
</context>
<context>
    <name>TImageViewer</name>
    <message>
        <source>偏移: %1,%2</source>
        <translation>Offset: %1,%2</translation>
    </message>
</context>
<context>
    <name>TLibraryDocument</name>
    <message>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
</context>
<context>
    <name>TToolStrip</name>
    <message>
        <source>更多命令</source>
        <translation>More commands</translation>
    </message>
</context>
<context>
    <name>TuFrmConvert</name>
    <message>
        <source>数据转换</source>
        <translation>Convert Libraries</translation>
    </message>
    <message>
        <source>添加文件...</source>
        <translation>Add files...</translation>
    </message>
    <message>
        <source>添加文件夹...</source>
        <translation>Add folder...</translation>
    </message>
    <message>
        <source>移除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>浏览文件夹</source>
        <translation>Browse for folder</translation>
    </message>
    <message>
        <source>转换</source>
        <translation>Convert</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>转换为:</source>
        <translation>Convert to:</translation>
    </message>
    <message>
        <source>输出文件夹:</source>
        <translation>Output folder:</translation>
    </message>
    <message>
        <source>密码:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>添加文件</source>
        <translation>Add files</translation>
    </message>
    <message>
        <source>传奇图片资源文件 (%1)</source>
        <translation>Image libraries (%1)</translation>
    </message>
    <message>
        <source>源文件与目标文件相同</source>
        <translation>source and target are the same file</translation>
    </message>
    <message>
        <source>目标文件已存在</source>
        <translation>the target file exists</translation>
    </message>
    <message>
        <source>不是图片库</source>
        <translation>not an image library</translation>
    </message>
    <message>
        <source>文件已加密，不能读取</source>
        <translation>the file is protected and cannot be read</translation>
    </message>
    <message>
        <source>不能创建目标文件</source>
        <translation>cannot create the target file</translation>
    </message>
    <message>
        <source>，%1 个未转换（已停止）</source>
        <translation>, %1 not converted (stopped)</translation>
    </message>
    <message>
        <source>请添加要转换的文件 ！！！</source>
        <translation>Add the files to convert.</translation>
    </message>
    <message>
        <source>输出文件夹不存在 ！！！</source>
        <translation>The output folder does not exist.</translation>
    </message>
    <message>
        <source>密码不能超过 16 个字节，且只能用图片库能保存的字符 ！！！</source>
        <translation>The password must be at most 16 bytes of characters a library can store.</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>成功：%1 → %2</source>
        <translation>Done: %1 → %2</translation>
    </message>
    <message>
        <source>失败：%1（%2）</source>
        <translation>Failed: %1 (%2)</translation>
    </message>
    <message>
        <source> ！！！</source>
        <translation>.</translation>
    </message>
    <message numerus="yes">
        <source>输出文件夹中已有 %n 个同名文件，要替换它们吗？</source>
        <translation>
            <numerusform>The output folder already has %n file of the same name. Replace it?</numerusform>
            <numerusform>The output folder already has %n files of the same names. Replace them?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个文件转换成功，%1 个失败</source>
        <translation>
            <numerusform>%n file converted, %1 failed</numerusform>
            <numerusform>%n files converted, %1 failed</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TuFrmCreateData</name>
    <message>
        <source>新建</source>
        <translation>New Library</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>.Data(Kolvan资源格式)</source>
        <translation>.Data (Kolvan package)</translation>
    </message>
    <message>
        <source>.Wzl(新格式)</source>
        <translation>.Wzl (new format)</translation>
    </message>
    <message>
        <source>.pak(Kolvan资源格式)</source>
        <translation>.pak (Kolvan package)</translation>
    </message>
</context>
<context>
    <name>TuFrmDelImages</name>
    <message>
        <source>删除图片</source>
        <translation>Delete Images</translation>
    </message>
    <message>
        <source>删除方式</source>
        <translation>How to delete</translation>
    </message>
    <message>
        <source>彻地删除</source>
        <translation>Remove completely</translation>
    </message>
    <message>
        <source>空图片替换</source>
        <translation>Replace with empty images</translation>
    </message>
    <message>
        <source>空图片标记微端下载</source>
        <translation>Empty images marked for download</translation>
    </message>
    <message>
        <source>空图片代替 %1</source>
        <translation>Blank %1</translation>
    </message>
    <message>
        <source>删除 %1</source>
        <translation>Delete %1</translation>
    </message>
</context>
<context>
    <name>TuFrmExport</name>
    <message>
        <source>批量导出图片</source>
        <translation>Export Images</translation>
    </message>
    <message>
        <source>图片文件夹:</source>
        <translation>Picture folder:</translation>
    </message>
    <message>
        <source>不导出空图片</source>
        <translation>Skip empty images</translation>
    </message>
    <message>
        <source>图片格式:</source>
        <translation>Picture format:</translation>
    </message>
</context>
<context>
    <name>TuFrmImgInput</name>
    <message>
        <source>图片导入</source>
        <translation>Import Image</translation>
    </message>
    <message>
        <source>坐标</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>导入方式</source>
        <translation>Import as</translation>
    </message>
    <message>
        <source>覆盖图片</source>
        <translation>Replace image</translation>
    </message>
    <message>
        <source>插入图片</source>
        <translation>Insert image</translation>
    </message>
    <message>
        <source>添加到末尾</source>
        <translation>Add at the end</translation>
    </message>
</context>
<context>
    <name>TuFrmInputMany</name>
    <message>
        <source>每隔</source>
        <translation>Every</translation>
    </message>
    <message>
        <source>张图插入</source>
        <translation>images insert</translation>
    </message>
    <message>
        <source>批量导入图片</source>
        <translation>Import Images</translation>
    </message>
    <message>
        <source>导入内容</source>
        <translation>What to import</translation>
    </message>
    <message>
        <source>图片和坐标</source>
        <translation>Pictures and offsets</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Pictures</translation>
    </message>
    <message>
        <source>坐标</source>
        <translation>Offsets</translation>
    </message>
    <message>
        <source>空图片</source>
        <translation>Empty images</translation>
    </message>
    <message>
        <source>图片位置:</source>
        <translation>Pictures:</translation>
    </message>
    <message>
        <source>图片索引号</source>
        <translation>Image numbers</translation>
    </message>
    <message>
        <source>起始编号:</source>
        <translation>First:</translation>
    </message>
    <message>
        <source>结束编号:</source>
        <translation>Last:</translation>
    </message>
    <message>
        <source>导入方式</source>
        <translation>Import as</translation>
    </message>
    <message>
        <source>从末尾添加</source>
        <translation>Add at the end</translation>
    </message>
    <message>
        <source>按编号插入</source>
        <translation>Insert at the numbers</translation>
    </message>
    <message>
        <source>按编号覆盖</source>
        <translation>Replace at the numbers</translation>
    </message>
    <message>
        <source>坐标获得方式</source>
        <translation>Offsets from</translation>
    </message>
    <message>
        <source>同名坐标文件</source>
        <translation>Offset files of the same names</translation>
    </message>
    <message>
        <source>相同坐标</source>
        <translation>One offset for all</translation>
    </message>
    <message>
        <source>1X1尺寸黑底图片以空图片处理（其他工具可能会将空图导出为1X1尺寸的黑底图片）</source>
        <translation>Treat 1x1 black pictures as empty images (other tools may export empty images as 1x1 black pictures)</translation>
    </message>
    <message>
        <source>张空图</source>
        <translation>empty images</translation>
    </message>
    <message numerus="yes">
        <source>

以下 %n 个文件无法读取（已损坏或不完整），已作为空图片导入：</source>
        <translation>
            <numerusform>

This file could not be read (damaged or incomplete) and was imported as an empty image:</numerusform>
            <numerusform>

These %n files could not be read (damaged or incomplete) and were imported as empty images:</numerusform>
        </translation>
    </message>
    <message>
        <source>批量导入 %1 张图片</source>
        <translation>Import of %1 images</translation>
    </message>
</context>
<context>
    <name>TuFrmXYEditor</name>
    <message>
        <source>偏移坐标</source>
        <translation>Offsets</translation>
    </message>
    <message>
        <source>坐标编辑模式</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>单张编辑</source>
        <translation>One image</translation>
    </message>
    <message>
        <source>批量设置</source>
        <translation>Set for a range</translation>
    </message>
    <message>
        <source>批量增加偏移</source>
        <translation>Add to a range</translation>
    </message>
    <message>
        <source>图片序号</source>
        <translation>Image numbers</translation>
    </message>
    <message>
        <source>起始序号:</source>
        <translation>First:</translation>
    </message>
    <message>
        <source>结束序号:</source>
        <translation>Last:</translation>
    </message>
    <message>
        <source>坐标</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>PS:对于批量减少偏移，
使用批量增加偏移 X Y 为负数即可。</source>
        <translation>Tip: to reduce the offsets of a range,
add negative X and Y.</translation>
    </message>
    <message>
        <source>%1 坐标必须是 -32768 到 32767 之间的整数 ！！！</source>
        <translation>The %1 offset must be a whole number from -32768 to 32767.</translation>
    </message>
    <message>
        <source>起始序号不能大于结束序号 ！！！</source>
        <translation>The first number cannot be greater than the last.</translation>
    </message>
    <message>
        <source>修改坐标 %1</source>
        <translation>Offset %1</translation>
    </message>
    <message>
        <source>修改坐标 %1-%2</source>
        <translation>Offsets %1-%2</translation>
    </message>
</context>
<context>
    <name>dialogs</name>
    <message>
        <source>GIF 动画 (*.gif)</source>
        <translation>GIF animation (*.gif)</translation>
    </message>
    <message>
        <source>WebP 动画 (*.webp)</source>
        <translation>WebP animation (*.webp)</translation>
    </message>
    <message>
        <source>没有可导出的图片 ！！！</source>
        <translation>There are no images to export.</translation>
    </message>
    <message>
        <source>播放速度必须大于 0 ！！！</source>
        <translation>The delay must be greater than 0.</translation>
    </message>
    <message>
        <source>导出动画</source>
        <translation>Export Animation</translation>
    </message>
    <message>
        <source>提示信息</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>不再提示</source>
        <translation>Do not ask again</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>文件“%1”已存在，要替换它吗？</source>
        <translation>The file &quot;%1&quot; already exists. Replace it?</translation>
    </message>
    <message>
        <source>浏览文件夹</source>
        <translation>Browse for folder</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>图片编号</source>
        <translation>Image numbers</translation>
    </message>
    <message>
        <source>起始编号:</source>
        <translation>First:</translation>
    </message>
    <message>
        <source>结束编号:</source>
        <translation>Last:</translation>
    </message>
</context>
<context>
    <name>kinds</name>
    <message>
        <source>传奇图片资源文件 (*.Data *.Wil *.Wis *.wzl *Pak)</source>
        <translation>Image libraries (*.Data *.Wil *.Wis *.wzl *Pak)</translation>
    </message>
</context>
<context>
    <name>opsmsg</name>
    <message>
        <source>图片导入成功 ！！！</source>
        <translation>Images imported.</translation>
    </message>
    <message>
        <source>图片导入失败 ！！！</source>
        <translation>Import failed.</translation>
    </message>
    <message>
        <source>图片导出成功 ！！！</source>
        <translation>Images exported.</translation>
    </message>
    <message>
        <source>图片导出失败 ！！！</source>
        <translation>Export failed.</translation>
    </message>
    <message>
        <source>图片坐标修改成功 ！！！</source>
        <translation>Offset changed.</translation>
    </message>
    <message>
        <source>图片坐标批量修改成功 ！！！</source>
        <translation>Offsets changed.</translation>
    </message>
    <message>
        <source>图片库只读，图片坐标修改失败 ！！！</source>
        <translation>The library is read-only; the offsets were not changed.</translation>
    </message>
    <message>
        <source>起始序号大于结束序号，图片坐标没有修改 ！！！</source>
        <translation>The first number is greater than the last; the offsets were not changed.</translation>
    </message>
    <message>
        <source>范围内没有图片，图片坐标没有修改 ！！！</source>
        <translation>No images in the range; the offsets were not changed.</translation>
    </message>
    <message>
        <source>图片删除成功 ！！！</source>
        <translation>Images deleted.</translation>
    </message>
    <message>
        <source>图片删除失败 ！！！</source>
        <translation>Delete failed.</translation>
    </message>
    <message>
        <source>图片微端标记成功 ！！！</source>
        <translation>Images marked for download.</translation>
    </message>
    <message>
        <source>图片微端标记失败 ！！！</source>
        <translation>Marking for download failed.</translation>
    </message>
    <message>
        <source>请选择图片文件夹 ！！！</source>
        <translation>Choose a picture folder.</translation>
    </message>
    <message>
        <source>图片文件夹不存在 ！！！</source>
        <translation>The picture folder does not exist.</translation>
    </message>
    <message>
        <source>无法创建导出文件夹 ！！！</source>
        <translation>Cannot create the export folder.</translation>
    </message>
    <message>
        <source>文件已加密，密码错误，不能修改 ！！！</source>
        <translation>The file is protected and the password is wrong; it cannot be changed.</translation>
    </message>
    <message>
        <source>图片数量超过上限 ！！！</source>
        <translation>Too many images for a library.</translation>
    </message>
    <message>
        <source>进度：%1/%2</source>
        <translation>Progress: %1/%2</translation>
    </message>
    <message>
        <source>用时: %1</source>
        <translation>Time: %1 ms</translation>
    </message>
    <message>
        <source>此文件上次的修改被中断，因文件或文件夹只读而无法恢复，部分图片可能不完整；请在可写的位置重新打开以恢复 ！！！</source>
        <translation>The last edit of this file was interrupted and cannot be rolled back because the file or its folder is read-only; some images may be incomplete. Open it again from a writable place to restore it.</translation>
    </message>
    <message numerus="yes">
        <source>图片导出完成，%n 个文件写入失败 ！！！</source>
        <translation>
            <numerusform>Export finished; %n file could not be written.</numerusform>
            <numerusform>Export finished; %n files could not be written.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>图片导入已停止，已导入 %n 张图片 ！！！</source>
        <translation>
            <numerusform>Import stopped after %n image.</numerusform>
            <numerusform>Import stopped after %n images.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>图片导出已停止，已导出 %n 个文件 ！！！</source>
        <translation>
            <numerusform>Export stopped after %n file.</numerusform>
            <numerusform>Export stopped after %n files.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>全部优化已停止，已优化 %n 张图片 ！！！</source>
        <translation>
            <numerusform>Optimizing stopped after %n image.</numerusform>
            <numerusform>Optimizing stopped after %n images.</numerusform>
        </translation>
    </message>
</context>
</TS>
