-- mailapp.mdb: every fixed table with the rows a new program folder starts with.
--
-- Run statement by statement inside one transaction (and by the sqlite3 shell),
-- so: no BEGIN/COMMIT, no triggers, no semicolon except between statements.
--
-- Conventions kept throughout:
--   counter   INTEGER PRIMARY KEY AUTOINCREMENT (a number is never reused)
--   yes/no    INTEGER DEFAULT 0, holding -1 (yes) or 0 (no)
--   number    INTEGER
--   date      TEXT holding 'YYYY-MM-DD HH:MM:SS' local time, so it sorts as text
--   text/memo TEXT COLLATE NOCASE: lookups by name or address ignore letter case
-- Column order matters: several statements insert without a column list and
-- some readers address columns by position. No constraint beyond the counters:
-- uniqueness is checked by the program itself before it writes.

-- Accounts ------------------------------------------------------------------

CREATE TABLE email_tbl (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    query TEXT COLLATE NOCASE,
    email TEXT COLLATE NOCASE,
    table_name TEXT COLLATE NOCASE
);

CREATE TABLE domain_tbl (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    domain_name TEXT COLLATE NOCASE,
    etbl_id INTEGER
);

-- Installation and preferences -----------------------------------------------

CREATE TABLE install_tbl (
    install INTEGER DEFAULT 0
);
INSERT INTO install_tbl (install) VALUES (0);

-- Counted in ticks of the main window's 10-second timer; -1 is off, which is
-- where a new installation starts: there is no account to fetch for yet.
CREATE TABLE autofetch (
    minutes INTEGER
);
INSERT INTO autofetch (minutes) VALUES (-1);

-- 1 labels, 2 mailing lists, 3 sent mail audit. 8/13/1976 reads as "never run".
CREATE TABLE lastdate (
    id INTEGER,
    gendate TEXT COLLATE NOCASE
);
INSERT INTO lastdate (id, gendate) VALUES (1, '8/13/1976');
INSERT INTO lastdate (id, gendate) VALUES (2, '8/13/1976');
INSERT INTO lastdate (id, gendate) VALUES (3, '8/13/1976');

-- Account mail tables ---------------------------------------------------------

-- Template of an account's mail table, cloned from this very CREATE TABLE text;
-- it stays empty. The mixed-case spellings are the ones the readers expect.
CREATE TABLE model_for_first (
    message_id INTEGER PRIMARY KEY AUTOINCREMENT,
    lqx_subject TEXT COLLATE NOCASE,
    lqx_recdate TEXT COLLATE NOCASE,
    lqx_Email TEXT COLLATE NOCASE,
    lqx_Status TEXT COLLATE NOCASE,
    lqx_body TEXT COLLATE NOCASE,
    lqx_processed INTEGER DEFAULT 0
);

-- Mail maps and contact tables ------------------------------------------------

CREATE TABLE table_list_tbl (
    table_id INTEGER PRIMARY KEY AUTOINCREMENT,
    table_name TEXT COLLATE NOCASE,
    date_created TEXT COLLATE NOCASE,
    query_id INTEGER,
    lastformat INTEGER DEFAULT 0,
    seperator TEXT COLLATE NOCASE,
    subject TEXT COLLATE NOCASE
);

CREATE TABLE format_tbl (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    fname TEXT COLLATE NOCASE,
    fposition TEXT COLLATE NOCASE,
    fignore TEXT COLLATE NOCASE,
    finclude INTEGER DEFAULT 0,
    table_id INTEGER,
    fcodegen INTEGER
);

CREATE TABLE fcodes_tbl (
    fieldID INTEGER,
    fielddesc TEXT COLLATE NOCASE,
    fieldCODE TEXT COLLATE NOCASE
);

CREATE TABLE autocontent (
    Mapname TEXT COLLATE NOCASE,
    SubjectType INTEGER,
    Subject TEXT COLLATE NOCASE,
    SubjectPrefix TEXT COLLATE NOCASE,
    SubjectDynamic TEXT COLLATE NOCASE,
    SubjectSuffix TEXT COLLATE NOCASE,
    GreetText TEXT COLLATE NOCASE,
    GreetField TEXT COLLATE NOCASE,
    LastToken INTEGER,
    autocontent TEXT COLLATE NOCASE,
    enable INTEGER DEFAULT 0
);

-- Template of a contact table; stays empty. Field lists hide these five
-- columns by comparing names letter for letter, so keep the spelling.
CREATE TABLE model_tbl (
    message_id INTEGER PRIMARY KEY AUTOINCREMENT,
    lqx_status TEXT COLLATE NOCASE,
    lqx_RecDate TEXT COLLATE NOCASE,
    lqx_subject TEXT COLLATE NOCASE,
    lqx_email TEXT COLLATE NOCASE
);

-- Sent mail and its audit -----------------------------------------------------

-- lqx_sentdate is the send time as text; matchid has no default so that a
-- direct reply's row carries no value there.
CREATE TABLE sentitems_tbl (
    sentid INTEGER PRIMARY KEY AUTOINCREMENT,
    lqx_to TEXT COLLATE NOCASE,
    lqx_subject TEXT COLLATE NOCASE,
    lqx_sentdate TEXT COLLATE NOCASE,
    lqx_body TEXT COLLATE NOCASE,
    lqx_sentaccount TEXT COLLATE NOCASE,
    lqx_sentmailid TEXT COLLATE NOCASE,
    lqx_sentformat TEXT COLLATE NOCASE,
    matchid INTEGER
);

CREATE TABLE match_tbl (
    ac_name TEXT COLLATE NOCASE,
    from_dt TEXT COLLATE NOCASE,
    to_dt TEXT COLLATE NOCASE,
    sub_copy TEXT COLLATE NOCASE,
    sub_contains TEXT COLLATE NOCASE,
    filter1 TEXT COLLATE NOCASE,
    filter2 TEXT COLLATE NOCASE,
    filter3 TEXT COLLATE NOCASE,
    filter4 TEXT COLLATE NOCASE,
    fval1 TEXT COLLATE NOCASE,
    fval2 TEXT COLLATE NOCASE,
    fval3 TEXT COLLATE NOCASE,
    fval4 TEXT COLLATE NOCASE,
    matchid INTEGER PRIMARY KEY AUTOINCREMENT
);

CREATE TABLE printreport_tbl (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    sentaccount TEXT COLLATE NOCASE,
    between1 TEXT COLLATE NOCASE,
    filtersused TEXT COLLATE NOCASE,
    dynsubjectfield TEXT COLLATE NOCASE,
    subjectcontains TEXT COLLATE NOCASE,
    mailgen INTEGER,
    matching TEXT COLLATE NOCASE,
    sentto TEXT COLLATE NOCASE,
    sentsubject TEXT COLLATE NOCASE,
    sentdate TEXT COLLATE NOCASE,
    gendate TEXT COLLATE NOCASE
);

-- Unsubscribe -----------------------------------------------------------------

CREATE TABLE unsubscribe_tbl (
    email TEXT COLLATE NOCASE
);
-- Recipient selection leaves these addresses out, trimmed and in any case.
CREATE INDEX unsubscribe_tbl_email_key ON unsubscribe_tbl (lower(trim(email)));

-- Rewritten by an insert without a column list: the order below is the format.
-- No row ships: requests are off, and no mail promises to honour them, until the
-- Subscription Manager first saves (or the user switches them on where a mail
-- offers unsubscribing).
CREATE TABLE unsub_detail (
    unsub_text TEXT COLLATE NOCASE,
    unsub_keyword TEXT COLLATE NOCASE,
    unsub_fontname TEXT COLLATE NOCASE,
    unsub_fontsize TEXT COLLATE NOCASE,
    enable_unsub INTEGER DEFAULT 0,
    noformat INTEGER,
    msgname TEXT COLLATE NOCASE,
    lasttoken INTEGER
);

-- Entry numbers are text: their leading zeros count.
CREATE TABLE unsub_entryno (
    email TEXT COLLATE NOCASE,
    entryno TEXT COLLATE NOCASE
);

-- Each text carries the placeholder "Keyword Entry no:", which every mail
-- replaces by the recipient's keyword and entry number.
CREATE TABLE unsub_msg (
    msg_name TEXT COLLATE NOCASE,
    unsubmsg TEXT COLLATE NOCASE
);
INSERT INTO unsub_msg (msg_name, unsubmsg) VALUES ('Standard',
    'You are receiving this mail because you contacted us through our web site. If you would rather not hear from us again, reply to this mail with the subject Keyword Entry no: and we will take your address off our list.');
INSERT INTO unsub_msg (msg_name, unsubmsg) VALUES ('Short',
    'To stop receiving these mails, reply with the subject Keyword Entry no:');
INSERT INTO unsub_msg (msg_name, unsubmsg) VALUES ('Newsletter',
    'You subscribed to this newsletter on our web site. To unsubscribe at any time, reply to this mail and put Keyword Entry no: in the subject line.');
INSERT INTO unsub_msg (msg_name, unsubmsg) VALUES ('Privacy',
    'We respect your privacy and never pass your address on. If you no longer want mail from us, send a reply whose subject reads Keyword Entry no: and you will not be mailed again.');

-- signature '-1' appends none.
CREATE TABLE unsubconfirm_tbl (
    mailsubject TEXT COLLATE NOCASE,
    mailcontent TEXT COLLATE NOCASE,
    addquery INTEGER,
    signature TEXT COLLATE NOCASE
);
INSERT INTO unsubconfirm_tbl (mailsubject, mailcontent, addquery, signature) VALUES (
    'You have been unsubscribed',
    'Your address has been removed from our mailing list, as you asked. You will receive no further mailings from us.',
    0, '-1');

-- Saved mailing lists and their report ----------------------------------------

CREATE TABLE mail_list_tbl (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    mname TEXT COLLATE NOCASE,
    mlistdate TEXT COLLATE NOCASE,
    mapaccount TEXT COLLATE NOCASE,
    betweendate TEXT COLLATE NOCASE,
    filtersused TEXT COLLATE NOCASE,
    sub_pre TEXT COLLATE NOCASE,
    sub_field TEXT COLLATE NOCASE,
    sub_suf TEXT COLLATE NOCASE,
    email_pre TEXT COLLATE NOCASE,
    email_field TEXT COLLATE NOCASE,
    email_suf TEXT COLLATE NOCASE
);

CREATE TABLE mlist_details_tbl (
    datecreated TEXT COLLATE NOCASE,
    mail TEXT COLLATE NOCASE,
    sub_dyn TEXT COLLATE NOCASE,
    line_dyn TEXT COLLATE NOCASE,
    query TEXT COLLATE NOCASE,
    message_id INTEGER,
    mtbl_id INTEGER
);

CREATE TABLE mlistreportbody_tbl (
    sentto TEXT COLLATE NOCASE,
    subject TEXT COLLATE NOCASE,
    sentd TEXT COLLATE NOCASE
);

CREATE TABLE mlistprintreport_tbl (
    sentaccount TEXT COLLATE NOCASE,
    between1 TEXT COLLATE NOCASE,
    filters_used TEXT COLLATE NOCASE,
    subjectfield TEXT COLLATE NOCASE,
    mailfline TEXT COLLATE NOCASE,
    maillistname TEXT COLLATE NOCASE,
    mailgen INTEGER
);

-- Signatures ------------------------------------------------------------------

-- Inserted without a column list: exactly these three columns, in this order.
CREATE TABLE sign (
    signtitle TEXT COLLATE NOCASE,
    signtext TEXT COLLATE NOCASE,
    signselected TEXT COLLATE NOCASE
);

-- Labels ----------------------------------------------------------------------

CREATE TABLE lbl_save (
    recdesc TEXT COLLATE NOCASE,
    table_name TEXT COLLATE NOCASE,
    ltype TEXT COLLATE NOCASE,
    lsize TEXT COLLATE NOCASE,
    lastsaved INTEGER DEFAULT 0,
    field1 TEXT COLLATE NOCASE,
    field2 TEXT COLLATE NOCASE,
    field3 TEXT COLLATE NOCASE,
    field4 TEXT COLLATE NOCASE,
    field5 TEXT COLLATE NOCASE,
    field6 TEXT COLLATE NOCASE,
    field7 TEXT COLLATE NOCASE,
    field8 TEXT COLLATE NOCASE
);

-- The label stock offered, read in stored order. description 'DYMO' marks a
-- roll label for a label printer; any other row is a sheet of labels, whose
-- layout is named after "Avery " and the product code. Sizes are the stock's
-- published label dimensions, width first as the sheets are usually quoted.
CREATE TABLE LabelSpec (
    description TEXT COLLATE NOCASE,
    product_code TEXT COLLATE NOCASE,
    Product_size_text TEXT COLLATE NOCASE
);
INSERT INTO LabelSpec (description, product_code, Product_size_text) VALUES ('Avery', '5160', '1" x 2-5/8", 30 per sheet (Letter)');
INSERT INTO LabelSpec (description, product_code, Product_size_text) VALUES ('Avery', '5161', '1" x 4", 20 per sheet (Letter)');
INSERT INTO LabelSpec (description, product_code, Product_size_text) VALUES ('Avery', '5162', '1-1/3" x 4", 14 per sheet (Letter)');
INSERT INTO LabelSpec (description, product_code, Product_size_text) VALUES ('Avery', '5163', '2" x 4", 10 per sheet (Letter)');
INSERT INTO LabelSpec (description, product_code, Product_size_text) VALUES ('Avery', '5164', '3-1/3" x 4", 6 per sheet (Letter)');
INSERT INTO LabelSpec (description, product_code, Product_size_text) VALUES ('Avery', '5167', '1/2" x 1-3/4", 80 per sheet (Letter)');
INSERT INTO LabelSpec (description, product_code, Product_size_text) VALUES ('Avery', '5168', '3-1/2" x 5", 4 per sheet (Letter)');
INSERT INTO LabelSpec (description, product_code, Product_size_text) VALUES ('Avery', 'L7160', '63.5 x 38.1 mm, 21 per sheet (A4)');
INSERT INTO LabelSpec (description, product_code, Product_size_text) VALUES ('Avery', 'L7161', '63.5 x 46.6 mm, 18 per sheet (A4)');
INSERT INTO LabelSpec (description, product_code, Product_size_text) VALUES ('Avery', 'L7162', '99.1 x 33.9 mm, 16 per sheet (A4)');
INSERT INTO LabelSpec (description, product_code, Product_size_text) VALUES ('Avery', 'L7163', '99.1 x 38.1 mm, 14 per sheet (A4)');
INSERT INTO LabelSpec (description, product_code, Product_size_text) VALUES ('Avery', 'L7165', '99.1 x 67.7 mm, 8 per sheet (A4)');
INSERT INTO LabelSpec (description, product_code, Product_size_text) VALUES ('DYMO', '30252', '1-1/8" x 3-1/2" address, roll');
INSERT INTO LabelSpec (description, product_code, Product_size_text) VALUES ('DYMO', '30336', '1" x 2-1/8" multipurpose, roll');
INSERT INTO LabelSpec (description, product_code, Product_size_text) VALUES ('DYMO', '30256', '2-5/16" x 4" shipping, roll');
INSERT INTO LabelSpec (description, product_code, Product_size_text) VALUES ('DYMO', '1744907', '4" x 6" shipping, roll');

-- One row per generated label, inserted without a column list.
CREATE TABLE formula_tbl (
    formula1 TEXT COLLATE NOCASE,
    formula2 TEXT COLLATE NOCASE,
    formula3 TEXT COLLATE NOCASE,
    formula4 TEXT COLLATE NOCASE,
    formula5 TEXT COLLATE NOCASE,
    formula6 TEXT COLLATE NOCASE,
    formula7 TEXT COLLATE NOCASE,
    formula8 TEXT COLLATE NOCASE
);

-- Form design -----------------------------------------------------------------

CREATE TABLE htmlform_tbl (
    htmlfile TEXT COLLATE NOCASE,
    uplgif TEXT COLLATE NOCASE,
    description TEXT COLLATE NOCASE,
    bgcolor TEXT COLLATE NOCASE,
    fgcolor TEXT COLLATE NOCASE,
    template TEXT COLLATE NOCASE,
    fontsize TEXT COLLATE NOCASE,
    fontname TEXT COLLATE NOCASE,
    fontbold INTEGER DEFAULT 0,
    fontitalic INTEGER DEFAULT 0,
    font_res_name TEXT COLLATE NOCASE,
    font_res_size TEXT COLLATE NOCASE,
    heading TEXT COLLATE NOCASE
);

-- The design snapshot names its elements after these columns as spelled here
-- (capital F in Fini, Fmul, Fnull). fstatus has no writer but is copied bare,
-- so it must never be without a value.
CREATE TABLE form_tbl (
    fdesc TEXT COLLATE NOCASE,
    fftype TEXT COLLATE NOCASE,
    fdtype TEXT COLLATE NOCASE,
    fposition INTEGER,
    fstatus INTEGER DEFAULT 0,
    fcode INTEGER DEFAULT 0,
    flabel INTEGER DEFAULT 0,
    Fini INTEGER,
    Fmul INTEGER DEFAULT 0,
    Fnull INTEGER DEFAULT 0,
    fvtype INTEGER,
    fquery INTEGER,
    ftransfer TEXT COLLATE NOCASE
);

-- Options of a field are read back in ascending id, the order they were listed.
CREATE TABLE form_sup_tbl (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    fdesc TEXT COLLATE NOCASE,
    lvalue TEXT COLLATE NOCASE
);

-- Read in the order of storing (rowid order).
CREATE TABLE form_links_tbl (
    link_name TEXT COLLATE NOCASE,
    link_file TEXT COLLATE NOCASE
);

-- Read by position: meta_name second, meta_desc third. An empty meta_desc
-- leaves the keyword off the page.
CREATE TABLE meta_tbl (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    meta_name TEXT COLLATE NOCASE,
    meta_desc TEXT COLLATE NOCASE
);
INSERT INTO meta_tbl (meta_name, meta_desc) VALUES ('keywords', '');
INSERT INTO meta_tbl (meta_name, meta_desc) VALUES ('description', '');
INSERT INTO meta_tbl (meta_name, meta_desc) VALUES ('author', '');
INSERT INTO meta_tbl (meta_name, meta_desc) VALUES ('copyright', '');
INSERT INTO meta_tbl (meta_name, meta_desc) VALUES ('robots', '');
INSERT INTO meta_tbl (meta_name, meta_desc) VALUES ('language', '');

-- The field names offered first, in the order a form usually asks for them;
-- the field editor gives these names their default kind and validation.
CREATE TABLE fnames_tbl (
    fname TEXT COLLATE NOCASE
);
INSERT INTO fnames_tbl (fname) VALUES ('First Name');
INSERT INTO fnames_tbl (fname) VALUES ('Surname');
INSERT INTO fnames_tbl (fname) VALUES ('JobTitle');
INSERT INTO fnames_tbl (fname) VALUES ('Company');
INSERT INTO fnames_tbl (fname) VALUES ('Address Line1');
INSERT INTO fnames_tbl (fname) VALUES ('Address Line2');
INSERT INTO fnames_tbl (fname) VALUES ('Address Line3');
INSERT INTO fnames_tbl (fname) VALUES ('City/Town');
INSERT INTO fnames_tbl (fname) VALUES ('County/District');
INSERT INTO fnames_tbl (fname) VALUES ('Postal Code');
INSERT INTO fnames_tbl (fname) VALUES ('Country');
INSERT INTO fnames_tbl (fname) VALUES ('Telephone');
INSERT INTO fnames_tbl (fname) VALUES ('Facsimile');
INSERT INTO fnames_tbl (fname) VALUES ('E-mail');
INSERT INTO fnames_tbl (fname) VALUES ('Enquiry');
INSERT INTO fnames_tbl (fname) VALUES ('Comments');

-- A lasting copy of saved forms' fields: the columns of form_tbl, same order.
CREATE TABLE final_form_tbl (
    fdesc TEXT COLLATE NOCASE,
    fftype TEXT COLLATE NOCASE,
    fdtype TEXT COLLATE NOCASE,
    fposition INTEGER,
    fstatus INTEGER DEFAULT 0,
    fcode INTEGER DEFAULT 0,
    flabel INTEGER DEFAULT 0,
    Fini INTEGER,
    Fmul INTEGER DEFAULT 0,
    Fnull INTEGER DEFAULT 0,
    fvtype INTEGER,
    fquery INTEGER,
    ftransfer TEXT COLLATE NOCASE
);

-- FTP profiles ----------------------------------------------------------------

-- hostpassword holds the protected form of the password, never the clear text.
CREATE TABLE host_details (
    hostname TEXT COLLATE NOCASE,
    hostip TEXT COLLATE NOCASE,
    hostusername TEXT COLLATE NOCASE,
    hostpassword TEXT COLLATE NOCASE,
    hostcomment TEXT COLLATE NOCASE,
    hostemail TEXT COLLATE NOCASE,
    hosttype TEXT COLLATE NOCASE
);

-- Import ----------------------------------------------------------------------

-- How the import names a contact-table column called FIELD_ and a number.
-- Every number up to 999 has its row, since a number without one stops the
-- import's field list from loading.
CREATE TABLE felements_tbl (
    fid INTEGER,
    form_description TEXT COLLATE NOCASE
);
INSERT INTO felements_tbl (fid, form_description)
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999)
    SELECT i, 'Form field ' || i FROM n;
