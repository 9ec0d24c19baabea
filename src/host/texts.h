// Every text the operator sees, in one place (UTF-8).
#pragma once

#include "hidbench_version.h"

// Captions of the dialogs.
#define TXT_DIALOG_CAPTION "HidBench"
#define TXT_ABOUT_CAPTION  "关于 HidBench"
#define TXT_ABOUT_VERSION  "HidBench " HIDBENCH_VERSION_SHORT " 版"
#define TXT_ABOUT_OK       "确定"
#define TXT_ABOUT_MENU     "关于 HidBench(&A)..."

// Message box titles.
#define TXT_TITLE_NOTICE "提示"
#define TXT_TITLE_FAILED "失败"
#define TXT_TITLE_ERROR  "错误"

// Command list.
#define TXT_COL_NUMBER       "编号"
#define TXT_COL_NAME         "名称"
#define TXT_COL_DATA         "数据"
#define TXT_COL_AUTOLEN      "是否自动计算长度"
#define TXT_YES              "是"
#define TXT_NO               "否"
#define TXT_NUMBER_EXISTS    "编号已经存在，无法添加。"
#define TXT_SELECT_TO_MODIFY "请选择需要修改的项。"
#define TXT_MODIFY_AMBIGUOUS "需要修改的项不明确。"

// Manual send and receive.
#define TXT_BAD_DATA            "数据有误！"
#define TXT_READER_NOT_FOUND    "未找到USB读卡器。"
#define TXT_CONVERTER_NOT_FOUND "未找到USB转换器。"
#define TXT_SELECT_TO_SEND      "请选择需要发送的数据(可以选择多项)。"

// Reader test monitor.
#define TXT_STATUS_INITIAL      "状态："
#define TXT_STATUS_DISCONNECTED "状态：未连接"
#define TXT_STATUS_CONNECTED    "状态：已连接"
#define TXT_AUTH_FAILED         "校验密码失败！"
#define TXT_WRITE_FAILED        "写数据失败！"
#define TXT_READ_FAILED         "读数据失败！"
#define TXT_COMPARE_FAILED      "比较数据失败！"
#define TXT_READER_PASSED_FMT   "读卡器测试成功第 %d 个"
#define TXT_LINE_END            "\r\n"

// GID provisioning.
#define TXT_READER_GID_SET_FAILED     "设置读卡器GID失败！"
#define TXT_READER_GID_UPDATED        "更新读卡器GID成功！"
#define TXT_READER_GID_READ_FAILED    "读取读卡器GID失败！"
#define TXT_CONVERTER_GID_SET_FAILED  "设置转换器GID失败！"
#define TXT_CONVERTER_GID_UPDATED     "更新转换器GID成功！"
#define TXT_CONVERTER_GID_READ_FAILED "读取转换器GID失败！"

// Presets.
#define TXT_PRESET_GENERAL_OK     "成功设置成通用读卡器！"
#define TXT_PRESET_DEDICATED_OK   "成功设置成专用读卡器！"
#define TXT_PRESET_RESTORE_OK     "成功恢复读卡器参数！"
#define TXT_PRESET_BRAND_OK       "成功设置成Norvel读卡器！"
#define TXT_PRESET_NEUTRAL_OK     "成功设置成通用读卡器！"
#define TXT_PRESET_MODEL_OK       "成功设置成 KV850Q 读卡器！"
#define TXT_PRESET_SET_FAILED     "设置失败！"
#define TXT_PRESET_RESTORE_FAILED "恢复失败！"

// Interval preset of the monitor.
#define TXT_INTERVAL_DEFAULT "300"

// GID provisioning cannot start without a usable GID key.
#define TXT_GID_KEY_INVALID "GID 密钥无效，无法自动更新GID。"
// Said once at start when the environment overrides the built-in key (never the key).
#define TXT_GID_KEY_FROM_ENVIRONMENT "注意：GID 密钥取自环境变量 HIDBENCH_GID_KEY，不是内置密钥。"

// Command list texts that one line of data.ini cannot hold, and a failed save.
#define TXT_TEXT_LINE_BREAK   "名称和数据不能包含换行。"
#define TXT_TEXT_NOT_STORABLE "名称或数据中有 data.ini 无法保存的字符。"
#define TXT_SAVE_FAILED       "保存 data.ini 失败！"
#define TXT_DATA_TOO_LARGE    "data.ini 大于 64 MiB，没有读取；命令列表不会保存到这个文件。"
// Older versions read a row numbered -1 as the end of the list.
#define TXT_NUMBER_MINUS_ONE "编号不能为 -1：较早的版本读到编号 -1 时不再读取后面的命令。"

// The USB trace (pcapng, for Wireshark): menu entries of the window, the save dialog, and
// the two failures; the file and the system's reason follow on the next line.
#define TXT_TRACE_START_MENU   "开始 USB 跟踪(&T)..."
#define TXT_TRACE_STOP_MENU    "停止 USB 跟踪(&T)"
#define TXT_TRACE_SAVE_TITLE   "保存 USB 跟踪"
#define TXT_TRACE_FILE_FILTER  "USB 跟踪 (*.pcapng)"
#define TXT_TRACE_OPEN_FAILED  "无法创建跟踪文件。"
#define TXT_TRACE_WRITE_FAILED "写入跟踪文件失败，跟踪已停止，测试照常进行。"
