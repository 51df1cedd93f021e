
// Log lines with the calling script's file and line. The message is shown as it is ("{}" in it stays text).
foreign class Logger {
    foreign static info(message)
    foreign static warn(message)
    foreign static error(message)
    // Logs any value at INFO: Lists, Maps and objects through their own toString ("<toString failed>" when that
    // aborts), foreign objects as "<foreign>".
    foreign static dump(value)
}
