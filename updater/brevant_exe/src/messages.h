/* Every text Brevant shows, in one place. */
#pragma once

#define MSG_UPDATED L"正常に更新しました。"
#define MSG_NO_MEMORY L"メモリ不足のため、処理を続行できません。中止します。"
#define MSG_INFO_FILE L"設定ファイルの読み込みに失敗しました。"
#define MSG_NO_DESTINATION L"対象となるLinoraが見つかりません。"
#define MSG_OPERATION_FAILED L"更新処理が失敗しました。もう一度始めからやり直してください。"
#define MSG_FILE_IN_USE L"アクセスできないファイルがあるため、処理を続行できません。中止します。"
/* MSG_NO_DESTINATION's text plus "(6)", which tells a command-line folder that fails IsTarget
   apart from a failed search. */
#define MSG_NOT_A_TARGET L"対象となるLinoraが見つかりません。(6)"
#define MSG_NO_SPACE L"ディスクの空容量不足のため、処理を続行できません。中止します。"

#define CAPTION_CONFIRM L"確認"
#define CAPTION_END L"終了"
#define CAPTION_ERROR L"エラー"

#define MSG_ASK_FOLDER L"対象となるLinoraが見つかりません。自分で指定しますか？"
#define MSG_BROWSE_TITLE L"Linoraがインストールされているフォルダを選択してください。"
/* Starts with a line break because GetDstPath appends it to the rejected folder's path. */
#define MSG_NOT_APPLICABLE L"\nこのフォルダには適用できません。"
#define MSG_BAD_SHORTCUT_NAME L"ショートカット名が不正です"
#define MSG_SHORTCUT_FOLDER_FAILED L"ショートカット作成のためのフォルダ作成に失敗しました"
