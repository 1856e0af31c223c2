/*
 * Gives GoogleTest a PrintTo for QString, QJsonArray and QJsonObject, so failure messages show
 * quoted UTF-8 text or one-line compact JSON.
 */
#pragma once
// Lets GoogleTest print Qt texts readably in failure messages.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os) {
  *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QJsonArray &array, std::ostream *os) {
  *os << QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}
inline void PrintTo(const QJsonObject &object, std::ostream *os) {
  *os << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}
