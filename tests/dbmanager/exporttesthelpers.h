#pragma once

#include "support/testhome.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <QVariantList>

// A contact table made as the program makes them (the template plus text columns),
// registered in table_list_tbl, holding the given rows of its user columns.
void makeContactTable(const QString &name, const QStringList &columns, const QList<QVariantList> &rows = {},
                      bool lastformat = false, const QString &created = QStringLiteral("2024-01-01 10:00:00"));

QByteArray readBytes(const QString &path);
void writeBytes(const QString &path, const QByteArray &bytes);

// Runs a python3 script (the system interpreter, which has openpyxl) with arguments and
// returns its standard output parsed as JSON; fails the test when the script fails.
QJsonDocument runPython(const QString &script, const QStringList &args);

// {"sheets": [names], "cells": {sheet: [[ [type, value], ... ] per row]}} of a workbook.
QJsonDocument readWorkbook(const QString &path);
