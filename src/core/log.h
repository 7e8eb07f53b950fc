#pragma once
// The process-wide log: the robot's steps and the free-customer client's failures. Configured
// once at start-up; writable from any thread (each record is written whole, never interleaved).
// Each line: "YYYY-MM-DD HH:MM:SS,mmm - LEVEL - message" in local time, to the file
// "robot_log.log" in the working directory (UTF-8, appended) and to standard error.

#include <QString>
#include <exception>

namespace logging {

enum class Level { Info, Warning, Error };

// Opens the log file (appending) and starts writing INFO and above to it and to standard
// error. A second call changes nothing. Until it is called, records go to standard error only.
void configure(const QString& file_path = QStringLiteral("robot_log.log"));
// Closes the file; later records go to standard error only (tests use it between cases).
void shutdown();

void info(const QString& message);
void warning(const QString& message);
void error(const QString& message);
// An error record "with trace": the message line, then the details on the following lines.
void error_with_trace(const QString& message, const QString& details);
void error_with_trace(const QString& message, const std::exception& e);

// One formatted record (without the line end): used by the writers and by tests.
QString format_line(Level level, const QString& message);

}  // namespace logging
