#!/usr/bin/perl -T
# Turns a submitted enquiry form into one mail to the form's account.
# Runs on the web host: nothing a visitor sends reaches a shell, picks the
# recipient, or adds a header.
use strict;
use warnings;
# The texts filled in below (recognition text, addresses) are UTF-8: read them as
# text, as the posted values are, so the two compare alike.
use utf8;
use Encode qw(decode encode);
use MIME::Base64 qw(encode_base64);
use MIME::QuotedPrint qw(encode_qp);
use Net::SMTP;
use Sys::Hostname qw(hostname);

# Filled in when the script is generated: every account's address by its id,
# and the text every form of ours carries in "tocheck".
my %RECIPIENTS = (
    #@recipients@
);
my $RECOGNITION = '@recognition@';

my $MAX_POST = 100 * 1024;
my $MAX_HEADER = 200;

delete @ENV{qw(IFS CDPATH ENV BASH_ENV)};
$ENV{PATH} = '/usr/bin:/bin';

sub html_escape {
    my ($text) = @_;
    $text =~ s/&/&amp;/g;
    $text =~ s/</&lt;/g;
    $text =~ s/>/&gt;/g;
    $text =~ s/"/&quot;/g;
    $text =~ s/'/&#39;/g;
    return $text;
}

sub page {
    my ($status, $title, $text) = @_;
    my $body = "<html><head><meta charset=\"utf-8\"><title>" . html_escape($title)
      . "</title></head><body><p>" . html_escape($text) . "</p></body></html>\n";
    binmode STDOUT;
    print "Status: $status\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n", encode('UTF-8', $body);
    exit 0;
}

sub refuse { page('400 Bad Request', 'Not sent', $_[0]); }

# Posted bytes are UTF-8, or else Windows-1252 from older browsers.
sub text_of {
    my ($bytes) = @_;
    my $rest = $bytes;
    my $text = decode('UTF-8', $rest, Encode::FB_QUIET);
    return $rest eq '' ? $text : decode('cp1252', $bytes);
}

sub url_decode {
    my ($s) = @_;
    $s =~ tr/+/ /;
    $s =~ s/%([0-9A-Fa-f]{2})/chr(hex($1))/ge;
    return text_of($s);
}

# RFC 5322 2.2: no CR, LF or other controls in a header value; kept short.
sub header_value {
    my ($text) = @_;
    $text = '' unless defined $text;
    $text =~ s/[\x00-\x1f\x7f]+/ /g;
    $text =~ s/^\s+|\s+$//g;
    $text = substr($text, 0, $MAX_HEADER);
    return $text;
}

# Text that is not plain ASCII as RFC 2047 encoded words, each of whole characters
# and at most 75 long (39 bytes make 52 in base64), one to a folded line: with
# "Subject: " in front no line passes 76, and the reader joins them back. Only the
# last word may end in padding: some readers join the words' base64 before decoding
# and stop at the first "=".
my $WORD_BYTES = 39;
sub encoded_words {
    my ($text) = @_;
    return $text if $text =~ /^[\x20-\x7e]*$/;
    my @chars = split //, $text;
    my @words;
    while (@chars) {
        my ($n, $bytes, $whole) = (0, 0, 0);
        while ($n < @chars) {
            my $size = length(encode('UTF-8', $chars[$n]));
            last if $bytes + $size > $WORD_BYTES;
            $bytes += $size;
            ++$n;
            $whole = $n if $bytes % 3 == 0;
        }
        $n = $whole if $whole > 0 && $n < @chars;
        push @words, join('', splice(@chars, 0, $n));
    }
    return join("\n ", map { '=?UTF-8?B?' . encode_base64(encode('UTF-8', $_), '') . '?=' } @words);
}

# A mailbox's ASCII form (RFC 5322 atext, so "+", "'" and the grave accent \x60 too; an
# "xn--" domain as it is): the same expression as the form's page and the program.
# Nothing it takes can end a header or a line.
# The blanks around a value the form's page trims (ASCII's and Unicode's, U+FEFF too): the
# same set, so an address the page took is taken here.
my $BLANK = qr/[\t\n\x{0B}\f\r \x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}\x{FEFF}]/;

sub one_address {
    my ($text) = @_;
    return undef unless defined $text;
    return undef unless $text =~ /\A$BLANK*([A-Za-z0-9!#\$%&'*+\/=?^_\x60{|}~-]+(?:\.[A-Za-z0-9!#\$%&'*+\/=?^_\x60{|}~-]+)*@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)+)$BLANK*\z/;
    my $address = $1;
    return length($address) <= 254 ? $address : undef;
}

sub safe_redirect {
    my ($url) = @_;
    return undef unless defined $url;
    return $1 if $url =~ m{^(https?://[^\x00-\x20\x7f"'<>\\]+)$}i;
    return undef;
}

page('405 Method Not Allowed', 'Not sent', 'Please send the form from its page.')
  unless ($ENV{REQUEST_METHOD} || '') eq 'POST';
my $length = $ENV{CONTENT_LENGTH} || 0;
$length = 0 unless $length =~ /^\d+$/;
page('413 Payload Too Large', 'Not sent', 'The form holds too much text.') if $length > $MAX_POST;

binmode STDIN;
my $raw = '';
while (length($raw) < $length) {
    my $got = read(STDIN, $raw, $length - length($raw), length($raw));
    last unless $got;
}

# The pairs in the order posted: the mail lists the fields in page order.
my (@pairs, %values);
for my $piece (split /[&;]/, $raw) {
    next if $piece eq '';
    my ($name, $value) = split /=/, $piece, 2;
    $name = url_decode($name);
    $value = url_decode(defined $value ? $value : '');
    push @pairs, [$name, $value];
    push @{ $values{$name} }, $value;
}
sub first_value { my $v = $values{ $_[0] }; return $v ? $v->[0] : undef; }

refuse('This form was not made for this script.')
  unless defined first_value('tocheck') && first_value('tocheck') eq $RECOGNITION;
my $query = first_value('query');
$query = '' unless defined $query;
$query =~ s/^\s+|\s+$//g;
my ($id) = $query =~ /^(\d+)$/;
refuse('This form has no account here.') unless defined $id && exists $RECIPIENTS{$id};
my $recipient = $RECIPIENTS{$id};

my %control = (text => 'text', texta => 'textarea', check => 'checkbox',
               radio => 'radio', menu => 'menu', list => 'list');
# A text field posts under "<control><n>_<two letters>": its values by "<control><n>",
# gathered once in name order.
my %typed;
for my $name (sort keys %values) {
    push @{ $typed{$1} }, @{ $values{$name} } if $name =~ /^(.+)_[A-Z]{2}$/;
}
my ($body, $from) = ('', undef);
my %listed;
for my $pair (@pairs) {
    next unless $pair->[0] =~ /^desc_h_(text|texta|check|radio|menu|list)(\d+)$/;
    # A field is listed once: a label posted again would repeat all its values.
    next if $listed{ $pair->[0] }++;
    my ($kind, $n) = ($1, $2);
    my $label = $pair->[1];
    my $prefix = $control{$kind} . $n;
    my @got;
    if ($kind eq 'text' || $kind eq 'texta') {
        @got = @{ $typed{$prefix} || [] };
    } else {
        @got = @{ $values{$prefix} || [] };
    }
    my $value = join(', ', @got);
    $value =~ s/\r\n|\r|\n/ /g;
    $label =~ s/\r\n|\r|\n/ /g;
    $body .= "$label: $value\n";
    my $capture = first_value("email_h_$kind$n");
    $from = one_address($value) if !defined $from && defined $capture && lc($capture) eq 'yes';
}
$from = $recipient unless defined $from;

my $subject = header_value(first_value('mailsubject'));
$subject = 'Enquiry form' if $subject eq '';

my @day = qw(Sun Mon Tue Wed Thu Fri Sat);
my @month = qw(Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec);
my @t = gmtime();
my $date = sprintf('%s, %02d %s %04d %02d:%02d:%02d +0000', $day[$t[6]], $t[3], $month[$t[4]], $t[5] + 1900,
                   $t[2], $t[1], $t[0]);
my $host = hostname();
$host = ($host =~ /^([A-Za-z0-9.-]+)$/) ? $1 : 'localhost';
my $message_id = sprintf('<%d.%d.%d@%s>', time(), $$, int(rand(1_000_000)), $host);

# X-Lumenquill-Form: whoever filled in the form typed the From address, so the
# program never takes this mail as that address's own word (an unsubscribe request).
my $message = encode('UTF-8', "From: $from\nTo: $recipient\nSubject: " . encoded_words($subject) . "\nDate: $date\n"
  . "Message-ID: $message_id\nX-Lumenquill-Form: yes\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
  . "Content-Transfer-Encoding: quoted-printable\n\n") . encode_qp(encode('UTF-8', $body), "\n");

# The mail server comes from the host's own settings, never from the request.
my $smtp_host = ($ENV{FORM_SMTP_HOST} || 'localhost') =~ /^([A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\])$/ ? $1 : 'localhost';
my $smtp_port = ($ENV{FORM_SMTP_PORT} || '25') =~ /^(\d{1,5})$/ ? $1 : 25;
my $smtp = Net::SMTP->new($smtp_host, Port => $smtp_port, Timeout => 30, Hello => $host);
page('502 Bad Gateway', 'Not sent', 'The enquiry could not be sent. Please try again later.') unless $smtp;
my $envelope = encode('UTF-8', $recipient);
my $sent = $smtp->mail($envelope) && $smtp->to($envelope) && $smtp->data() && $smtp->datasend($message)
  && $smtp->dataend();
$smtp->quit();
page('502 Bad Gateway', 'Not sent', 'The enquiry could not be sent. Please try again later.') unless $sent;

# "@@": back to the page the form came from.
my $wanted = first_value('redirurl');
$wanted = '@@' unless defined $wanted;
$wanted =~ s/^\s+|\s+$//g;
my $target = $wanted eq '@@' ? safe_redirect($ENV{HTTP_REFERER}) : safe_redirect($wanted);
page('200 OK', 'Thank you', 'Thank you. Your enquiry has been sent.') unless defined $target;
my $shown = html_escape($target);
binmode STDOUT;
# Some servers ignore Status, so the page refreshes to the address as well.
print "Status: 303 See Other\r\nLocation: $target\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n",
  "<html><head><meta http-equiv=\"refresh\" content=\"0;url=$shown\"></head>",
  "<body><p>Thank you. <a href=\"$shown\">Continue</a></p></body></html>\n";
