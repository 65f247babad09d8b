<%@ Language="VBScript" CodePage="65001" %>
<%
' Turns a submitted enquiry form into one mail to the form's account.
' Runs on the web host: nothing a visitor sends picks the recipient, adds a
' header or leaves this page as an address other than http(s).
Option Explicit
Response.CodePage = 65001
Response.Charset = "utf-8"

' Filled in when the script is generated: every account's address by its id,
' and the text every form of ours carries in "tocheck".
Dim Recipients
Set Recipients = CreateObject("Scripting.Dictionary")
'@recipients@
Const Recognition = "@recognition@"
Const MaxPost = 102400
Const MaxHeader = 200

Function Matches(text, pattern)
    Dim re
    Set re = New RegExp
    re.Pattern = pattern
    re.IgnoreCase = True
    Matches = re.Test(text)
End Function

Sub ShowPage(status, title, text)
    Response.Status = status
    Response.ContentType = "text/html"
    Response.Write "<html><head><meta charset=""utf-8""><title>" & Server.HTMLEncode(title) & _
        "</title></head><body><p>" & Server.HTMLEncode(text) & "</p></body></html>"
    Response.End
End Sub

' RFC 5322 2.2: no CR, LF or other controls in a header value; kept short.
Function HeaderValue(text)
    Dim i, c, out
    out = ""
    For i = 1 To Len(text)
        c = Mid(text, i, 1)
        If AscW(c) >= 0 And AscW(c) < 32 Or AscW(c) = 127 Then c = " "
        out = out & c
    Next
    out = Left(Trim(out), MaxHeader)
    ' Never half of a character beyond the first plane.
    If Len(out) > 0 Then
        c = AscW(Right(out, 1))
        If c < 0 Then c = c + 65536
        If c >= 55296 And c <= 56319 Then out = Left(out, Len(out) - 1)
    End If
    HeaderValue = out
End Function

' Text that is not plain ASCII as RFC 2047 encoded words, each of whole characters
' and at most 75 long (39 bytes make 52 in base64), one to a folded line: with
' "Subject: " in front no line passes 76, and the reader joins them back. Only the
' last word may end in padding: some readers join the words' base64 before decoding
' and stop at the first "=".
Const MaxWordBytes = 39
Const Base64Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"

Function Base64(bytes, first, count)
    Dim i, b1, b2, b3, out
    out = ""
    For i = first To first + count - 1 Step 3
        b1 = bytes(i)
        b2 = 0
        b3 = 0
        If i + 1 < first + count Then b2 = bytes(i + 1)
        If i + 2 < first + count Then b3 = bytes(i + 2)
        out = out & Mid(Base64Digits, b1 \ 4 + 1, 1) & Mid(Base64Digits, (b1 Mod 4) * 16 + b2 \ 16 + 1, 1)
        If i + 1 < first + count Then out = out & Mid(Base64Digits, (b2 Mod 16) * 4 + b3 \ 64 + 1, 1) Else out = out & "="
        If i + 2 < first + count Then out = out & Mid(Base64Digits, b3 Mod 64 + 1, 1) Else out = out & "="
    Next
    Base64 = out
End Function

Function EncodedWords(text)
    Dim i, c, low, total, chars, start, n, whole, out
    Dim AllBytes(), Ends()
    If Not Matches(text, "[^\x20-\x7e]") Then
        EncodedWords = text
        Exit Function
    End If
    ' The text's UTF-8 bytes, and where each character ends among them.
    ReDim AllBytes(4 * Len(text))
    ReDim Ends(Len(text))
    Ends(0) = 0
    total = 0
    chars = 0
    i = 1
    Do While i <= Len(text)
        c = AscW(Mid(text, i, 1))
        If c < 0 Then c = c + 65536
        ' A pair of surrogates is one character.
        If c >= 55296 And c <= 56319 And i < Len(text) Then
            low = AscW(Mid(text, i + 1, 1))
            If low < 0 Then low = low + 65536
            If low >= 56320 And low <= 57343 Then
                c = 65536 + (c - 55296) * 1024 + (low - 56320)
                i = i + 1
            End If
        End If
        If c >= 55296 And c <= 57343 Then c = 65533
        If c < 128 Then
            AllBytes(total) = c
            total = total + 1
        ElseIf c < 2048 Then
            AllBytes(total) = 192 + c \ 64
            AllBytes(total + 1) = 128 + c Mod 64
            total = total + 2
        ElseIf c < 65536 Then
            AllBytes(total) = 224 + c \ 4096
            AllBytes(total + 1) = 128 + (c \ 64) Mod 64
            AllBytes(total + 2) = 128 + c Mod 64
            total = total + 3
        Else
            AllBytes(total) = 240 + c \ 262144
            AllBytes(total + 1) = 128 + (c \ 4096) Mod 64
            AllBytes(total + 2) = 128 + (c \ 64) Mod 64
            AllBytes(total + 3) = 128 + c Mod 64
            total = total + 4
        End If
        chars = chars + 1
        Ends(chars) = total
        i = i + 1
    Loop
    ' Each word takes as many characters as fit, cut after whole base64 groups
    ' where it can be.
    out = ""
    start = 0
    Do While start < chars
        n = start
        whole = start
        Do While n < chars
            If Ends(n + 1) - Ends(start) > MaxWordBytes Then Exit Do
            n = n + 1
            If (Ends(n) - Ends(start)) Mod 3 = 0 Then whole = n
        Loop
        If whole > start And n < chars Then n = whole
        If out <> "" Then out = out & vbCrLf & " "
        out = out & "=?UTF-8?B?" & Base64(AllBytes, Ends(start), Ends(n) - Ends(start)) & "?="
        start = n
    Loop
    EncodedWords = out
End Function

Function OneLine(text)
    OneLine = Replace(Replace(Replace(text, vbCrLf, " "), vbCr, " "), vbLf, " ")
End Function

' The blanks around a value the form's page trims (ASCII's and Unicode's, U+FEFF too): the
' same set, so an address the page took is taken here.
Function Blankless(text)
    Dim re
    Set re = New RegExp
    re.Pattern = "^[\t\n\v\f\r \u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF]+|[\t\n\v\f\r \u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF]+$"
    re.Global = True
    Blankless = re.Replace(text, "")
End Function

Function OneAddress(text)
    Dim address
    OneAddress = ""
    address = Blankless(text)
    ' A mailbox's ASCII form (RFC 5322 atext, so "+", "'" and "`" too; an "xn--" domain as
    ' it is): the same expression as the form's page and the program.
    If Len(address) <= 254 And Matches(address, "^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*@[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)+$") Then OneAddress = address
End Function

Function SafeRedirect(url)
    SafeRedirect = ""
    If Matches(url, "^https?://[^\x00-\x20\x7f""'<>\\]+$") Then SafeRedirect = url
End Function

If Request.ServerVariables("REQUEST_METHOD") <> "POST" Then ShowPage "405 Method Not Allowed", "Not sent", "Please send the form from its page."
If Request.TotalBytes > MaxPost Then ShowPage "413 Payload Too Large", "Not sent", "The form holds too much text."
If Request.Form("tocheck") <> Recognition Then ShowPage "400 Bad Request", "Not sent", "This form was not made for this script."

Dim Query, Recipient
Query = Trim(Request.Form("query"))
If Not Matches(Query, "^[0-9]+$") Then ShowPage "400 Bad Request", "Not sent", "This form has no account here."
If Not Recipients.Exists(Query) Then ShowPage "400 Bad Request", "Not sent", "This form has no account here."
Recipient = Recipients(Query)

' One "label: value" line per field, in the order the page posted them.
Dim Key, Kind, Num, Prefix, Other, Values, I, Body, Sender, Re, Found
Set Re = New RegExp
Re.Pattern = "^desc_h_(text|texta|check|radio|menu|list)([0-9]+)$"
Body = ""
Sender = ""
For Each Key In Request.Form
    If Re.Test(Key) Then
        Set Found = Re.Execute(Key)
        Kind = Found(0).SubMatches(0)
        Num = Found(0).SubMatches(1)
        Values = ""
        If Kind = "text" Or Kind = "texta" Then
            If Kind = "text" Then Prefix = "text" & Num & "_" Else Prefix = "textarea" & Num & "_"
            For Each Other In Request.Form
                If Left(Other, Len(Prefix)) = Prefix And Len(Other) = Len(Prefix) + 2 Then Values = Request.Form(Other)(1)
            Next
        Else
            Select Case Kind
                Case "check": Prefix = "checkbox" & Num
                Case Else: Prefix = Kind & Num
            End Select
            For I = 1 To Request.Form(Prefix).Count
                If I > 1 Then Values = Values & ", "
                Values = Values & Request.Form(Prefix)(I)
            Next
        End If
        Values = OneLine(Values)
        Body = Body & OneLine(Request.Form(Key)) & ": " & Values & vbCrLf
        If Sender = "" And LCase(Request.Form("email_h_" & Kind & Num)) = "yes" Then Sender = OneAddress(Values)
    End If
Next
If Sender = "" Then Sender = Recipient

Dim Subject
Subject = HeaderValue(Request.Form("mailsubject"))
If Subject = "" Then Subject = "Enquiry form"

' The mail server is written in when the script is generated (host or host:port).
Dim Mail, Relay, Colon
Relay = "smtphost"
Set Mail = Server.CreateObject("Persits.MailSender")
Colon = InStr(Relay, ":")
If Colon > 0 Then
    Mail.Host = Left(Relay, Colon - 1)
    Mail.Port = CInt(Mid(Relay, Colon + 1))
Else
    Mail.Host = Relay
End If
Mail.From = Sender
Mail.MailFrom = Recipient
Mail.AddAddress Recipient
Mail.CharSet = "utf-8"
Mail.ContentTransferEncoding = "Quoted-Printable"
Mail.Subject = EncodedWords(Subject)
' X-Lumenquill-Form: whoever filled in the form typed the From address, so the
' program never takes this mail as that address's own word (an unsubscribe request).
Mail.AddCustomHeader "X-Lumenquill-Form: yes"
Mail.Body = Body
Mail.Send
Set Mail = Nothing

' "@@": back to the page the form came from.
Dim Wanted, Target
Wanted = Trim(Request.Form("redirurl"))
If Wanted = "" Then Wanted = "@@"
If Wanted = "@@" Then Target = SafeRedirect(Request.ServerVariables("HTTP_REFERER")) Else Target = SafeRedirect(Wanted)
If Target = "" Then ShowPage "200 OK", "Thank you", "Thank you. Your enquiry has been sent."
Response.Status = "303 See Other"
Response.AddHeader "Location", Target
Response.Write "<html><head><meta http-equiv=""refresh"" content=""0;url=" & Server.HTMLEncode(Target) & _
    """></head><body><p>Thank you. <a href=""" & Server.HTMLEncode(Target) & """>Continue</a></p></body></html>"
%>
