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

' CDO sends through the server's own mail service; Sender sets the envelope.
Dim Mail
Set Mail = Server.CreateObject("CDO.Message")
Mail.From = Sender
Mail.Sender = Recipient
Mail.To = Recipient
Mail.Subject = Subject
Mail.TextBody = Body
Mail.TextBodyPart.Charset = "utf-8"
Mail.TextBodyPart.ContentTransferEncoding = "quoted-printable"
' X-Lumenquill-Form: whoever filled in the form typed the From address, so the
' program never takes this mail as that address's own word (an unsubscribe request).
Mail.Fields("urn:schemas:mailheader:x-lumenquill-form") = "yes"
Mail.Fields.Update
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
