#pragma once
// Numbers on the link configuration page: thresholds and times are shown, typed and read with
// the user's decimal separator, and without group separators.
#include <QLocale>
#include <QString>

#include <optional>

inline QLocale UserLocale() {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  return locale;
}

inline QString FormatThreshold(double value, int decimals) { return UserLocale().toString(value, 'f', decimals); }

// Nothing when the text is not a number.
inline std::optional<double> ParseThreshold(const QString& text) {
  bool ok = false;
  double value = UserLocale().toDouble(text, &ok);
  return ok ? std::optional<double>(value) : std::nullopt;
}
