"""The status box's texts after each port command."""


def sent_status(text, value):
    return f"{text}を送信 [関数の戻り値={value}]"


def start_status(value):
    return f"RS-232Cによる通信開始 [関数の戻り値={value}]"


def stop_status(value):
    return f"通信終了 [関数の戻り値={value}]"
