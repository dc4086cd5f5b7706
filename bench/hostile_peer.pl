#!/usr/bin/perl
# Another address's load on the gateway, for bench/gateway_load: it keeps its connections open for as long as
# it runs, opening a new one whenever the gateway closes one.
#   hostile_peer.pl PORT FROM IDLE [TRICKLING] [OVERSIZED] [SLOW]
# IDLE connections send nothing; TRICKLING ones send a request head one byte a second; OVERSIZED ones send
# a chunked, gzip-labelled body of 1 MB again and again; SLOW ones are kept alive with a tiny request every
# 3 seconds. FROM is the local address (127.0.0.2).
use strict;
use warnings;
use IO::Socket::INET;
use IO::Select;
use Time::HiRes qw(time sleep);

my ($port, $from, $idle, $trickling, $oversized, $slow) = @ARGV;
$trickling //= 0;
$oversized //= 0;
$slow //= 0;
die "usage: $0 PORT FROM IDLE [TRICKLING] [OVERSIZED] [SLOW]\n" unless $port && $from && defined $idle;
$SIG{PIPE} = 'IGNORE';
$| = 1;

my $head = "POST /link.asp HTTP/1.1\r\nHost: gateway\r\nContent-Type: application/x-www-form-urlencoded\r\n";
my $big = $head . "Transfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n100000\r\n"
        . ("\x1f" x 0x100000) . "\r\n0\r\n\r\n";

my @conns; # {sock, kind, sent}
my $opened = 0;
sub open_one {
    my ($kind) = @_;
    my $s = IO::Socket::INET->new(PeerAddr => '127.0.0.1', PeerPort => $port, LocalAddr => $from,
                                  Proto => 'tcp', Blocking => 1);
    return undef unless $s;
    $opened++;
    $s->blocking(0) unless $kind eq 'oversized';
    return { sock => $s, kind => $kind, sent => 0, last => 0 };
}
for my $spec (['idle', $idle], ['trickling', $trickling], ['oversized', $oversized], ['slow', $slow]) {
    push @conns, open_one($spec->[0]) for 1 .. $spec->[1];
}
@conns = grep { defined } @conns;
print "holding ", scalar(@conns), " connections from $from\n";

my $trickle = "POST /link.asp HTTP/1.1\r\nHost: gateway\r\nX-Slow: " . ("s" x 100);
my $tiny = "GET /link.asp?C=3 HTTP/1.1\r\nHost: gateway\r\n\r\n";
while (1) {
    my $now = time;
    for my $c (@conns) {
        my $s = $c->{sock};
        my $gone = 0;
        if ($c->{kind} eq 'oversized') {
            # One refused upload after another: the gateway answers at the head and closes.
            $s->blocking(1);
            $s->send($big);
            my $answer = '';
            $s->recv($answer, 4096);
            $gone = 1;
        } else {
            my $buf;
            my $n = sysread($s, $buf, 4096);
            $gone = 1 if defined $n && $n == 0;
            if (!$gone && $c->{kind} eq 'trickling' && $now - $c->{last} >= 1) {
                my $byte = substr($trickle, $c->{sent} % length($trickle), 1);
                $gone = 1 unless defined syswrite($s, $byte);
                $c->{sent}++;
                $c->{last} = $now;
            }
            if (!$gone && $c->{kind} eq 'slow' && $now - $c->{last} >= 3) {
                $gone = 1 unless defined syswrite($s, $tiny);
                $c->{last} = $now;
            }
        }
        if ($gone) {
            close($s);
            my $fresh = open_one($c->{kind});
            %$c = %$fresh if $fresh;
        }
    }
    sleep 0.05;
}
