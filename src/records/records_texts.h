// The production records' texts (UTF-8), shared by the store, both panels and the report.
#pragma once

#define TXT_REC_TITLE        "生产记录"
#define TXT_REC_NOT_RECORDED "未记录"

// Why the file cannot take records.
#define TXT_REC_PROBLEM_BUSY     "记录文件被其他程序占用"
#define TXT_REC_PROBLEM_FULL     "磁盘已满或写入出错"
#define TXT_REC_PROBLEM_READONLY "记录文件不可写（只读或没有权限）"
#define TXT_REC_PROBLEM_CANTOPEN "无法打开或创建记录文件"
#define TXT_REC_PROBLEM_CORRUPT  "记录文件已损坏或不是 SQLite 文件"
#define TXT_REC_PROBLEM_FOREIGN  "该文件不是 HidBench 的记录文件"
#define TXT_REC_PROBLEM_NEWER    "记录文件由较新版本的 HidBench 写入，本程序不能使用"
// %1 the reason, %2 the file and SQLite's words.
#define TXT_REC_FAILED_FMT "生产记录未能写入：%s。\n%s\n测试继续进行；记录暂存在内存中，文件恢复后自动补写。"
// %1 the count, %2 the file.
#define TXT_REC_LOST_FMT "有 %lu 条生产记录未能写入 %s。"

// The panel.
#define TXT_REC_LOT           "批次："
#define TXT_REC_NEW_LOT       "新批次"
#define TXT_REC_EXPORT        "导出…"
#define TXT_REC_THIS_LOT      "本批次"
#define TXT_REC_TODAY         "今天"
#define TXT_REC_READERS       "读卡器"
#define TXT_REC_PASSED        "合格"
#define TXT_REC_FAILED        "不合格"
#define TXT_REC_YIELD         "良率"
#define TXT_REC_GID_DONE      "GID 写入成功"
#define TXT_REC_GID_FAILED    "GID 写入失败"
#define TXT_REC_LAST_HOUR_FMT "最近一小时：%ld 个读卡器"
#define TXT_REC_RECENT        "最近 20 条记录"
#define TXT_REC_STATE         "记录状态："
#define TXT_REC_STATE_OK      "正常"
#define TXT_REC_STATE_OFF     "记录已关闭"
// %1 the reason, %2 how many wait.
#define TXT_REC_STATE_FAILING_FMT   "未记录：%s（%lu 条等待写入）"
#define TXT_REC_STATE_RECOVERED_FMT "正常（已补写 %ld 条）"
#define TXT_REC_COL_TIME            "时间"
#define TXT_REC_COL_TOOL            "工具"
#define TXT_REC_COL_OUTCOME         "结果"
#define TXT_REC_COL_TEXT            "内容"
#define TXT_REC_REPEATS_FMT         "（重复 %d 次）"
#define TXT_REC_EXPORT_CAPTION      "导出生产记录"
#define TXT_REC_EXPORT_FILTER       "CSV 文件 (*.csv)"
#define TXT_REC_EXPORT_DONE_FMT     "已导出 %ld 条记录：\n%s"
#define TXT_REC_EXPORT_FAILED_FMT   "导出失败：\n%s"
#define TXT_REC_MENU                "生产记录(&R)..."
// The command line, when queued records reached the file after all.
#define TXT_REC_RECOVERED_FMT "记录文件已恢复，补写了 %ld 条记录。"
